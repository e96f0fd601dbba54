// SPDX-License-Identifier: MIT
// Prints an activation token that the Wayland compositor of $WAYLAND_DISPLAY issues, as a
// launcher gets one for the program it starts. Exits 1 if the compositor offers no
// xdg-activation or gives no token within its round trips.
#include "xdg-activation-v1-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

// Both statics start null and are set only by the listener callbacks, which run inside main's
// round trips; still null afterwards means that the compositor sent nothing.
static struct xdg_activation_v1 *activation;
static char *token;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    (void)data;
    (void)version;
    // Version 1 is the lowest a global can have, so the bind fits whatever version is advertised.
    if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

// Does nothing, but libwayland calls listeners through their table, so a removal event needs a
// function here.
static void globalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static void done(void *data, struct xdg_activation_token_v1 *provider, const char *name)
{
    (void)data;
    (void)provider;
    // The string belongs to the event and is gone once the callback returns, hence the copy, which
    // main frees.
    token = strdup(name);
}

int main(void)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "waylandtoken: no Wayland display\n");
        return 1;
    }
    static const struct wl_registry_listener registryListener = {global, globalRemove};
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    // Returns once the compositor has handled the registry request, so global() has by then seen
    // the globals announced at that time.
    wl_display_roundtrip(display);
    if (!activation) {
        fprintf(stderr, "waylandtoken: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    static const struct xdg_activation_token_v1_listener tokenListener = {done};
    struct xdg_activation_token_v1 *provider = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(provider, &tokenListener, NULL);
    // The token is asked for only by the commit, so the listener is attached before it and the
    // round trip follows.
    xdg_activation_token_v1_commit(provider);
    wl_display_roundtrip(display);
    if (!token) {
        fprintf(stderr, "waylandtoken: no token came\n");
        return 1;
    }
    printf("%s\n", token);
    free(token);
    xdg_activation_token_v1_destroy(provider);
    xdg_activation_v1_destroy(activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
