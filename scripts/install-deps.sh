#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quorl needs.
# Idempotent: when everything is present it only asks dpkg and returns in seconds.
set -euo pipefail

packages=(
  g++
  cmake
  ninja-build
  ccache
  lld
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libavformat-dev
  qt6-base-dev
  libavcodec-dev
  libswresample-dev
  libavutil-dev
  sox
  ffmpeg
  python3-mutagen
  libmp3lame0
  lame
  librtaudio-dev
  libsoundtouch-dev
  rubberband-cli
  aubio-tools
  dpf-source
  nlohmann-json3-dev
  zam-plugins
  libx11-dev
  xvfb
  xauth
  # Typing keys through the X server in the plug-in host window's tests.
  xdotool
  # A window manager for the Xvfb cases that need stacking and activation (raising a prompt over
  # another program's window); tests/xvfb-window-manager.sh runs it. xprop waits for it.
  openbox
  # The remote settings' pairing QR code, and reading it back in its tests.
  libqrencode-dev
  zbar-tools
  x11-utils
  qt6-qpa-plugins
  # TIFF and other image readers for converting cover pictures.
  qt6-image-formats-plugins
  fonts-dejavu-core
  libzip-dev
  xdg-utils
  # Number texts checked under a German locale (comma decimal mark).
  locales-all
  libasound2-dev
  # Reading which application is active, on the xcb platform.
  libxcb1-dev
  # The window manager's stacking list for the window order check, read through xcb-ewmh.
  libxcb-ewmh-dev
  # The desktop's reduced-motion and interface-sound settings, through GIO.
  libglib2.0-dev
  # The opening's launch sound.
  qt6-multimedia-dev
  # HMAC, random keys and constant-time comparison for the companion tokens.
  libssl-dev
  # The companion link's TLS with pre-shared keys runs on that library; its tests cross-check the
  # exported session secret against a second TLS stack.
  openssl
  libgnutls28-dev
  # Canonical equivalence of texts from the companion (track names compared in NFC form).
  libicu-dev
  # The peer synthesiser the instruments' benchmarks render the same notes with.
  csound
  # Audio Unit class info (state) as binary property lists, in the plug-in host and in the
  # studio's in-application units; the USB multiplexer daemon's messages.
  libplist-dev
  # The local API's hostile-client suite (python3, setpriv for a peer of another user), its
  # real JSON-RPC client (node and npm) and the echo peer of its wire benchmark.
  # Paired remotes' keys in the desktop's secret store; its tests run gnome-keyring on a
  # private session bus.
  libsecret-1-dev
  gnome-keyring
  dbus
  # The remote listener's announcement on the local network, and its tests' daemon and browser.
  libavahi-client-dev
  avahi-daemon
  avahi-utils
  python3
  util-linux
  nodejs
  npm
  socat
  # The second peer mixer of the bounce benchmark.
  ecasound
)

# Node may come from a build of its own that bundles npm and conflicts with Debian's npm
# package: a command already on the path counts as installed.
declare -A commands=([nodejs]=node [npm]=npm)

missing=()
for p in "${packages[@]}"; do
  if [[ -n "${commands[$p]:-}" ]] && command -v "${commands[$p]}" >/dev/null 2>&1; then
    continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
