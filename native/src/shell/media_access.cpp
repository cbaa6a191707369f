#include "shell/media_access.h"

#include <string>

#include "core/build_settings.h"

namespace orbo {

namespace {

bool own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, "orbo://app/");
}

gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool allow = false;
  if (own_page(view)) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      allow = webkit_user_media_permission_is_for_video_device(media) && !webkit_user_media_permission_is_for_audio_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      allow = true;
    }
  }
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  // Returning TRUE marks the request handled so WebKit's default handling never runs; every path
  // above has already allowed or denied it.
  return TRUE;
}

}  // namespace

void configure_media(WebKitSettings* settings) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (g_getenv("ORBO_MOCK_CAPTURE")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  const BuildSettings& s = BuildSettings::get();
  const char* base = webkit_settings_get_user_agent(settings);
  std::string agent = std::string(base ? base : "") + " " + kProductName + "/" + kVersion;
  if (!s.projectPage.empty()) agent += " (+" + s.projectPage + ")";
  webkit_settings_set_user_agent(settings, agent.c_str());
}

void answer_media_permissions(WebKitWebView* view) { g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr); }

}  // namespace orbo
