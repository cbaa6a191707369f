#pragma once
// The camera for the barcode scanner, and the name the web view gives the services it talks to.
#include <webkit2/webkit2.h>

namespace orbo {

// Media streams on, and (with ORBO_MOCK_CAPTURE set, for tests) WebKit's mock capture devices in
// place of real cameras. The user agent names the program, its version and its project page.
void configure_media(WebKitSettings* settings);

// Answers the view's permission requests: the program's own page may use a camera (video only) and
// list the devices; every other request, and any request from another page, is refused.
void answer_media_permissions(WebKitWebView* view);

}  // namespace orbo
