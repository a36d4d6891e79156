/* A client on a second TLS stack for the cross-check test: handshakes TLS 1.2 with one raw
   pre-shared key and the link's cipher suite, then prints the RFC 5705 export (no context) of the
   link's label in hex. Usage: quorl_remotelink_gnutls_peer PORT IDENTITY KEYHEX */
#include <gnutls/gnutls.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* The exit code tells the stage that failed: 2 arguments, 3 connect, 4 priorities, 5 handshake, 6
   export. Standard output carries the hex line and nothing else, so a caller can compare it
   directly. */
int main(int argc, char** argv) {
    if (argc != 4) return 2;
    unsigned char key[64];
    /* Two hex digits make one byte, so 64 digits give a 32-byte key; the buffer takes up to 128
       digits. */
    size_t keySize = strlen(argv[3]) / 2;
    if (keySize > sizeof key) return 2;
    for (size_t i = 0; i < keySize; ++i) {
        unsigned int byte = 0;
        if (sscanf(argv[3] + 2 * i, "%2x", &byte) != 1) return 2;
        key[i] = (unsigned char)byte;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 3;

    gnutls_global_init();
    gnutls_psk_client_credentials_t credentials;
    gnutls_psk_allocate_client_credentials(&credentials);
    gnutls_datum_t datum = {key, (unsigned int)keySize};
    /* The raw flag makes GnuTLS take the bytes as the key itself; they were already turned from
       hex above. */
    gnutls_psk_set_client_credentials(credentials, argv[2], &datum, GNUTLS_PSK_KEY_RAW);
    gnutls_session_t session;
    gnutls_init(&session, GNUTLS_CLIENT);
    const char* error = NULL;
    /* Starting from NONE means that just the listed algorithms can be negotiated, so a peer
       offering something else fails the handshake. */
    if (gnutls_priority_set_direct(session,
                                   "NONE:+VERS-TLS1.2:+CHACHA20-POLY1305:+AEAD:+ECDHE-PSK:+GROUP-ALL:+SIGN-ALL:"
                                   "+COMP-NULL",
                                   &error) != GNUTLS_E_SUCCESS)
        return 4;
    gnutls_credentials_set(session, GNUTLS_CRD_PSK, credentials);
    gnutls_transport_set_int(session, fd);
    int result;
    /* A negative result may be non-fatal, such as an interrupted call, and then the handshake has
       to be called again. */
    do {
        result = gnutls_handshake(session);
    } while (result < 0 && gnutls_error_is_fatal(result) == 0);
    if (result < 0) {
        fprintf(stderr, "handshake: %s\n", gnutls_strerror(result));
        return 5;
    }
    static const char label[] = "EXPERIMENTAL-quorl-rl";
    unsigned char secret[32];
    /* `sizeof label - 1` leaves the terminating zero out of the label; including it would derive a
       different secret. */
    if (gnutls_prf_rfc5705(session, sizeof label - 1, label, 0, NULL, sizeof secret, (char*)secret) < 0) return 6;
    for (size_t i = 0; i < sizeof secret; ++i) printf("%02x", secret[i]);
    printf("\n");
    fflush(stdout);
    /* Sends the closing alert without waiting for the peer's answer. */
    gnutls_bye(session, GNUTLS_SHUT_WR);
    gnutls_deinit(session);
    gnutls_psk_free_client_credentials(credentials);
    gnutls_global_deinit();
    close(fd);
    return 0;
}
