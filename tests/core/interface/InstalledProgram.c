/* An outside program: built against the installed engine with nothing but
 * `pkg-config --cflags --libs --static quorl`, it makes a project (the engine, its device
 * layer and its decoders all linked in) and ends. */

#include <stdio.h>

#include <quorl/quorl.h>

int main(void) {
    quorl_create_options options = {sizeof options, 1};
    quorl_project* project = NULL;
    quorl_result result;
    if (quorl_project_create(&options, &project, &result) != QUORL_STATUS_OK || project == NULL) {
        printf("FAIL create: %s\n", result.message);
        return 1;
    }
    quorl_project_destroy(project);
    printf("installed engine ok\n");
    return 0;
}
