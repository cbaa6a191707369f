/*
 * Decides whether the web view composites through OpenGL. software_gl realizes the window, makes a
 * temporary GL context current and reads its renderer string. choose_compositing turns that
 * answer, or the ORBO_COMPOSITING override, into WebKit's hardware acceleration policy.
 */
#include "shell/drawing.h"

#include <epoxy/gl.h>

#include <cstring>
#include <string_view>

namespace orbo {

bool software_gl(GtkWidget* window) {
  gtk_widget_realize(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  // With no GDK window there is no display to test, so the view is treated as drawn in software.
  if (!gdk) return true;
  GError* error = nullptr;
  GdkGLContext* gl = gdk_window_create_gl_context(gdk, &error);
  // Stays true when the context cannot be created or realized, so a missing OpenGL counts as
  // software.
  bool software = true;
  if (gl && gdk_gl_context_realize(gl, &error)) {
    gdk_gl_context_make_current(gl);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer) {
      std::string_view r(renderer);
      software = false;
      for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader", "swrast"})
        if (r.find(name) != std::string_view::npos) software = true;
    }
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  if (gl) g_object_unref(gl);
  return software;
}

void choose_compositing(WebKitSettings* settings, GtkWidget* window) {
  const char* forced = g_getenv("ORBO_COMPOSITING");
  bool on;
  // Only the exact strings "always" and "never" override; any other value, or an unset variable,
  // falls back to the renderer check.
  if (forced && std::strcmp(forced, "always") == 0) on = true;
  else if (forced && std::strcmp(forced, "never") == 0) on = false;
  else on = !software_gl(window);
  // Drawing through a software OpenGL renderer costs a frame tens of milliseconds more than
  // drawing straight into the window.
  webkit_settings_set_hardware_acceleration_policy(
      settings, on ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace orbo
