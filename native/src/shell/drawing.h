// How the web view draws: with compositing through OpenGL where the graphics card does the work,
// without it where OpenGL is a software renderer (virtual machines, remote and virtual displays).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orbo {

// True when OpenGL on the window's display draws on the processor (or is not there at all).
bool software_gl(GtkWidget* window);

// Sets the view's compositing for the window's display. ORBO_COMPOSITING=always|never decides
// instead of the check.
void choose_compositing(WebKitSettings* settings, GtkWidget* window);

}  // namespace orbo
