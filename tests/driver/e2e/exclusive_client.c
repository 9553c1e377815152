/* Two host programs' worth of clients on one device, through the plain C API: the second open must be
 * refused while the first client holds the device, and must succeed once it lets go. Prints one JSON line. */
#include <stdio.h>

#include "libveskdevice.h"

static int32_t call(vesk_client* client, uint32_t selector) {
    size_t none = 0;
    return vesk_external_method(client, selector, NULL, 0, NULL, &none);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: exclusive_client DEVICE\n");
        return 2;
    }
    vesk_client* first = NULL;
    vesk_client* second = NULL;
    int32_t created1 = vesk_client_create(argv[1], &first);
    int32_t created2 = vesk_client_create(argv[1], &second);
    if (created1 != 0 || created2 != 0) {
        printf("{\"create\": [\"%s\", \"%s\"]}\n", vesk_return_name(created1), vesk_return_name(created2));
        vesk_client_close(first);
        vesk_client_close(second);
        return 1;
    }
    int32_t open1 = call(first, kVeskOpenUserClient);
    int32_t open2 = call(second, kVeskOpenUserClient);
    int32_t close1 = call(first, kVeskCloseUserClient);
    int32_t reopen2 = call(second, kVeskOpenUserClient);
    int32_t close2 = call(second, kVeskCloseUserClient);
    printf("{\"firstOpen\": \"%s\", \"secondOpen\": \"%s\", \"firstClose\": \"%s\", \"secondOpenAfter\": \"%s\", "
           "\"secondClose\": \"%s\"}\n",
           vesk_return_name(open1), vesk_return_name(open2), vesk_return_name(close1), vesk_return_name(reopen2),
           vesk_return_name(close2));
    vesk_client_close(first);
    vesk_client_close(second);
    return 0;
}
