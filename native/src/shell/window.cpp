// The one window: GTK + WebKitGTK showing the embedded page, and the bridge of its commands.
#include "shell/window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "covers/base64.h"
#include "core/build_settings.h"
#include "store/data_folder.h"
#include "shell/media_access.h"
#include "net/local_files.h"
#include "platform/thread_pool.h"
#include "shell/csp.h"
#include "shell/drawing.h"
#include "shell/embedded_assets.h"
#include "shell/gtk_dialogs.h"
#include "shell/bulk_store.h"
#include "shell/page_api.h"
#include "shell/memory_tuning.h"
#include "shell/ready_probe.h"

namespace orbo {

namespace {

constexpr const char* kScheme = "orbo";
constexpr const char* kPageUrl = "orbo://app/index.html";

struct Outcome;

// The collection read while the web process starts, for the page's first load_data: the page
// fetches it once from its own bulk address (the token is in the page's API script) as soon as the
// page begins, and gets it as soon as the read has ended.
struct FirstLoad {
  std::string token;                          // empty once fetched (or given up)
  bool read = false;                          // the read has ended; `answer` holds it until fetched
  Outcome* answer = nullptr;
  WebKitURISchemeRequest* waiting = nullptr;  // the page asked before the read ended
  gint64 readAt = 0;
};

struct Shell {
  AppContext* ctx = nullptr;
  FirstLoad first;
  std::optional<std::string> page;  // the page's text as checked at start, for its first load
  std::unique_ptr<ThreadPool> pool;
  std::unique_ptr<LocalFileServer> files;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  gboolean systemDark = FALSE;
  BulkStore bulk;
};

// --- the embedded page ---------------------------------------------------------------------

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& mime, GBytes* bytes,
                       const std::string& csp) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Setting the header set replaces the content type set above: it must be in the set too, or
  // scripts and style sheets are refused (nosniff).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The bytes of a string, handed over without a copy.
GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                 const std::string& csp) {
  GBytes* bytes = bytes_of(std::move(body));
  finish_with_bytes(request, status, mime, bytes, csp);
  g_bytes_unref(bytes);
}

void not_found(WebKitURISchemeRequest* request) { finish_with(request, 404, "text/plain; charset=utf-8", "Not found", ""); }

void serve_bulk(Shell* shell, WebKitURISchemeRequest* request, std::string_view token);
void serve_first_load(Shell* shell, WebKitURISchemeRequest* request);

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.rfind("/bulk/", 0) == 0) {
    auto token = bulk_token(path);
    if (token && !shell->first.token.empty() && *token == shell->first.token) return serve_first_load(shell, request);
    if (token) return serve_bulk(shell, request, *token);
    return not_found(request);
  }
  if (path.empty() || path == "/") path = "/index.html";
  const assets::Entry* entry = assets::find(path);
  std::optional<std::string> bytes;
  if (entry && path == "/index.html" && shell->page) bytes.swap(shell->page);  // expanded at start
  else if (entry) bytes = assets::expand(*entry);
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string csp;
  if (path == "/index.html") {
    std::string nonce = random_token(16);
    const std::string mark = "ORBO_STYLE_NONCE";
    for (auto at = bytes->find(mark); at != std::string::npos; at = bytes->find(mark, at + nonce.size()))
      bytes->replace(at, mark.size(), nonce);
    csp = content_security_policy(BuildSettings::get(), assets::kScriptHashes, nonce, shell->files->origin());
  }
  finish_with(request, 200, entry->mime, std::move(*bytes), csp);
}

// --- commands ------------------------------------------------------------------------------

// What a command answered, ready to cross: JSON text or raw bytes, and whether it is too large for
// the script message and waits to be fetched from its bulk address instead.
struct Outcome {
  Reply result = Reply::none();
  GBytes* body = nullptr;  // JSON text (Value, JsonText) or the raw bytes (Bytes)
};

Outcome run_command(AppContext& ctx, const std::string& name, std::string_view args) {
  Outcome out;
  // Whatever happens here, the page gets its answer: a promise never stays pending.
  try {
    out.result = invoke_text(command_table(), ctx, name, args);
    if (out.result.kind == Reply::Kind::JsonText || out.result.kind == Reply::Kind::Bytes)
      out.body = bytes_of(std::move(out.result.bytes));
    else if (out.result.kind == Reply::Kind::Value)
      out.body = bytes_of(out.result.text());
    if (out.body && out.result.kind != Reply::Kind::Bytes && g_bytes_get_size(out.body) > kBulkThreshold) out.body = page_json(out.body);
  } catch (const std::exception&) {
    out.result = Reply::fail("The command " + name + " failed.");
  }
  return out;
}

const char* mime_of(const Reply& r) { return r.kind == Reply::Kind::Bytes ? "application/octet-stream" : "application/json"; }

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  BulkStore* bulk;
  Outcome out;
};

// {bulk: token}: the answer's body type comes with the fetch (JSON or raw bytes).
JSCValue* bulk_marker(JSCContext* js, const std::string& token) {
  JSCValue* answer = jsc_value_new_object(js, nullptr, nullptr);
  JSCValue* t = jsc_value_new_string(js, token.c_str());
  jsc_value_object_set_property(answer, "bulk", t);
  g_object_unref(t);
  return answer;
}

gboolean deliver(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  const Reply& r = p->out.result;
  if (r.kind == Reply::Kind::Error) {
    webkit_script_message_reply_return_error_message(p->reply, r.error.c_str());
  } else if (g_bytes_get_size(p->out.body) > kBulkThreshold) {
    mark_start_step("deliver");
    // Too large for the message: the page fetches it once from its bulk address.
    const std::string token = p->bulk->keep_answer(p->out.body, mime_of(r));
    JSCValue* answer = bulk_marker(p->js, token);
    webkit_script_message_reply_return_value(p->reply, answer);
    g_object_unref(answer);
  } else if (r.kind == Reply::Kind::Bytes) {
    // Byte buffers do not survive the trip to the web process: small ones travel as base64 text
    // and the page API turns them back into an ArrayBuffer.
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(p->out.body, &size));
    GBytes* b64 = bytes_of(base64::encode(std::string_view(raw ? raw : "", size)));
    JSCValue* answer = jsc_value_new_object(p->js, nullptr, nullptr);
    JSCValue* text = jsc_value_new_string_from_bytes(p->js, b64);
    jsc_value_object_set_property(answer, "b64", text);
    webkit_script_message_reply_return_value(p->reply, answer);
    g_object_unref(text);
    g_object_unref(answer);
    g_bytes_unref(b64);
  } else {
    JSCValue* value = jsc_value_new_string_from_bytes(p->js, p->out.body);
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  }
  if (p->out.body) g_bytes_unref(p->out.body);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  return G_SOURCE_REMOVE;
}

// --- the bulk address ----------------------------------------------------------------------

// An upload: the page's arguments for a command, run like a message's; the answer is the response.
struct PendingUpload {
  WebKitURISchemeRequest* request;
  Outcome out;
};

gboolean finish_upload(gpointer data) {
  std::unique_ptr<PendingUpload> p(static_cast<PendingUpload*>(data));
  const Reply& r = p->out.result;
  if (r.kind == Reply::Kind::Error) {
    finish_with(p->request, 422, "text/plain; charset=utf-8", r.error, "");
  } else {
    finish_with_bytes(p->request, 200, mime_of(r), p->out.body, "");
    g_bytes_unref(p->out.body);
  }
  g_object_unref(p->request);
  return G_SOURCE_REMOVE;
}

std::optional<std::string> read_body(GInputStream* body) {
  std::string text;
  std::size_t used = 0;
  for (;;) {
    if (text.size() - used < 256 * 1024) text.resize(std::max<std::size_t>(text.size() * 2, 1024 * 1024));
    gsize got = 0;
    if (!g_input_stream_read_all(body, text.data() + used, text.size() - used, &got, nullptr, nullptr)) return std::nullopt;
    used += got;
    if (used < text.size()) break;
  }
  text.resize(used);
  return text;
}

void serve_bulk(Shell* shell, WebKitURISchemeRequest* request, std::string_view token) {
  // Only the window's own page, and each token once: a second use finds nothing.
  if (webkit_uri_scheme_request_get_web_view(request) != shell->view) return not_found(request);
  auto entry = shell->bulk.take(token);
  if (!entry) return not_found(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (entry->kind == BulkStore::Entry::Kind::Answer) {
    mark_start_step("bulk");
    if (g_strcmp0(method, "GET") == 0) finish_with_bytes(request, 200, entry->mime, entry->bytes, "");
    else not_found(request);
    g_bytes_unref(entry->bytes);
    return;
  }
  GInputStream* body = g_strcmp0(method, "POST") == 0 ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
  if (!body) return not_found(request);
  std::optional<std::string> args = read_body(body);
  g_object_unref(body);
  if (!args) return finish_with(request, 422, "text/plain; charset=utf-8", "The call could not be read.", "");
  auto* pending = new PendingUpload{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), {}};
  AppContext* ctx = shell->ctx;
  shell->pool->post([pending, ctx, name = std::move(entry->command), args = std::move(*args)] {
    pending->out = run_command(*ctx, name, args);
    g_main_context_invoke(nullptr, finish_upload, pending);
  });
}

// --- the collection read at start ----------------------------------------------------------

void finish_first_load(WebKitURISchemeRequest* request, Outcome& out) {
  const Reply& r = out.result;
  if (r.kind == Reply::Kind::Error) finish_with(request, 422, "text/plain; charset=utf-8", r.error, "");
  else if (!out.body) not_found(request);  // nothing to hand over: the page asks the usual way
  else finish_with_bytes(request, 200, mime_of(r), out.body, "");
}

void drop_first_load(FirstLoad& first) {
  if (first.answer && first.answer->body) g_bytes_unref(first.answer->body);
  delete first.answer;
  first.answer = nullptr;
  first.token.clear();
}

// Once only, from the window's own page.
void serve_first_load(Shell* shell, WebKitURISchemeRequest* request) {
  FirstLoad& first = shell->first;
  if (webkit_uri_scheme_request_get_web_view(request) != shell->view ||
      g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "GET") != 0 || first.waiting)
    return not_found(request);
  mark_start_step("bulk");
  if (!first.read) {
    first.waiting = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    return;
  }
  finish_first_load(request, *first.answer);
  drop_first_load(first);
}

struct FirstRead {
  Shell* shell;
  Outcome out;
};

gboolean first_load_read(gpointer data) {
  std::unique_ptr<FirstRead> done(static_cast<FirstRead*>(data));
  FirstLoad& first = done->shell->first;
  first.read = true;
  first.readAt = g_get_monotonic_time();
  first.answer = new Outcome(std::move(done->out));
  if (first.waiting) {
    finish_first_load(first.waiting, *first.answer);
    g_object_unref(first.waiting);
    first.waiting = nullptr;
    drop_first_load(first);
  } else if (first.token.empty()) {
    drop_first_load(first);
  }
  return G_SOURCE_REMOVE;
}

void set_theme(Shell* shell, const char* theme) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = theme == nullptr ? shell->systemDark : g_strcmp0(theme, "dark") == 0;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  JSCContext* js = jsc_value_get_context(value);
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "shell")) {
    JSCValue* theme = jsc_value_object_get_property(value, "theme");
    char* name = jsc_value_is_string(theme) ? jsc_value_to_string(theme) : nullptr;
    set_theme(shell, name);
    g_free(name);
    g_object_unref(theme);
    JSCValue* none = jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
  }
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "upload")) {
    // {upload: name}: a one-time address to send a large argument text for the command `name` to.
    JSCValue* cmd = jsc_value_object_get_property(value, "upload");
    if (jsc_value_is_string(cmd)) {
      char* n = jsc_value_to_string(cmd);
      const std::string token = shell->bulk.expect_upload(n);
      g_free(n);
      JSCValue* answer = jsc_value_new_string(js, token.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
    } else {
      webkit_script_message_reply_return_error_message(reply, "The call could not be read.");
    }
    g_object_unref(cmd);
    return TRUE;
  }
  // {cmd: name, args: JSON text}
  std::string name, args;
  bool readable = false;
  if (jsc_value_is_object(value)) {
    JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
    JSCValue* text = jsc_value_object_get_property(value, "args");
    if (jsc_value_is_string(cmd) && jsc_value_is_string(text)) {
      char* n = jsc_value_to_string(cmd);
      GBytes* b = jsc_value_to_string_as_bytes(text);
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(b, &size));
      name = n;
      args.assign(data ? data : "", size);
      g_free(n);
      g_bytes_unref(b);
      readable = true;
    }
    g_object_unref(cmd);
    g_object_unref(text);
  }
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js)), &shell->bulk, {}};
  if (!readable) {
    pending->out.result = Reply::fail("The call could not be read.");
    g_main_context_invoke(nullptr, deliver, pending);
    return TRUE;
  }
  AppContext* ctx = shell->ctx;
  if (name == "load_data") mark_start_step("ask");
  shell->pool->post([pending, ctx, name = std::move(name), args = std::move(args)] {
    if (name == "load_data") mark_start_step("run");
    pending->out = run_command(*ctx, name, args);
    if (name == "load_data") mark_start_step("ran");
    g_main_context_invoke(nullptr, deliver, pending);
  });
  return TRUE;
}

// --- the web view --------------------------------------------------------------------------

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The window shows the program's own page only; downloads (blob: and data:) go on.
  if (g_str_has_prefix(uri, "orbo://app/") || g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:") ||
      g_str_has_prefix(uri, "about:")) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitWebView* create_view(Shell* shell, WebKitWebContext* context, bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "orbo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::orbo", G_CALLBACK(on_message), shell);
  std::string api = page_api_script(BuildSettings::get(), shell->files->base_url(), shell->first.token);
  WebKitUserScript* script = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("ORBO_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  configure_media(settings);
  choose_compositing(settings, shell->window);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                            "settings", settings, "website-policies", policies,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  answer_media_permissions(view);
  return view;
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) { return static_cast<Shell*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 0, 3, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // Let the page ask before it goes (unsaved changes); the view's "close" ends the window.
  webkit_web_view_try_close(static_cast<Shell*>(data)->view);
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<Shell*>(data)->window); }

}  // namespace

int run_window(AppContext& ctx, const WindowOptions& options) {
  // The collection's texts are large and short-lived: give each its own mapping, returned to the
  // system when freed, instead of letting the heap grow to hold the largest few for good.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  Shell shell;
  shell.ctx = &ctx;
  shell.pool = std::make_unique<ThreadPool>(std::max(4u, std::thread::hardware_concurrency()));
  shell.files = std::make_unique<LocalFileServer>(ctx.file_scope);
  // The page's first call is the collection: it is read and checked now, while the web process
  // starts, and waits for the page at its own address.
  shell.first.token = random_token(16);
  shell.pool->post([read = new FirstRead{&shell, {}}] {
    mark_start_step("preread");
    read->out = run_command(*read->shell->ctx, "load_data", "{}");
    mark_start_step("prereadDone");
    g_main_context_invoke(nullptr, first_load_read, read);
  });
  // The program's context: its page must be there and whole, and its local-file service running.
  const assets::Entry* page = assets::find("/index.html");
  if (page) shell.page = assets::expand(*page);
  if (!shell.page) {
    std::cerr << "ORBO: the embedded page is missing or damaged\n";
    return 101;
  }
  if (auto s = shell.files->start(); !s) {
    std::cerr << "ORBO: could not start the local file service: " << s.error() << "\n";
    return 101;
  }
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &shell.systemDark, nullptr);

  mark_start_step("files");
  WebKitWebContext* context = new_web_context();
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(shell.window), kProductName);
  gtk_window_set_icon_name(GTK_WINDOW(shell.window), kIdentifier);  // from the icon theme (hicolor)
  gtk_window_set_default_size(GTK_WINDOW(shell.window), 1280, 860);
  GdkGeometry hints{};
  hints.min_width = 420;
  hints.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(shell.window, 420, 520);

  // Commands read the dialogs atomically; nothing runs yet, but keep to that.
  std::atomic_store(&ctx.dialogs, make_program_dialogs(GTK_WINDOW(shell.window)));
  shell.view = create_view(&shell, context, options.automation);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Answers nobody fetched (the page went away) do not stay in memory.
  const guint expiry = g_timeout_add_seconds(5, [](gpointer s) -> gboolean {
    auto* shell = static_cast<Shell*>(s);
    shell->bulk.drop_expired();
    FirstLoad& first = shell->first;
    if (first.read && first.answer &&
        g_get_monotonic_time() - first.readAt > std::chrono::microseconds(shell->bulk.lifetime()).count())
      drop_first_load(first);
    return G_SOURCE_CONTINUE;
  }, &shell);
  if (g_getenv("ORBO_BENCH_READY")) attach_ready_probe(shell.view);
  webkit_web_view_load_uri(shell.view, kPageUrl);
  gtk_widget_show_all(shell.window);
  mark_start_step("shown");
  gtk_main();
  g_source_remove(expiry);
  if (shell.first.waiting) g_object_unref(shell.first.waiting);
  drop_first_load(shell.first);
  g_object_unref(context);
  shell.files.reset();
  shell.pool.reset();
  return 0;
}

}  // namespace orbo
