/*
 * Builds the page's API script by splicing a JSON config (version, file base, settings, bulk
 * address, threshold and first-load token) into a JavaScript template that defines
 * window.__ORBO_SHELL__. Calls travel as script messages, or through a one-time upload address
 * when the argument text is longer than bulkAbove. Answers arrive as JSON text, a {bulk} token to
 * fetch, or {b64} bytes. The script starts the collection's load_data at once and hands that
 * promise to the page's first matching invoke.
 */
#include "shell/page_api.h"

#include <nlohmann/json.hpp>

#include "shell/bulk_store.h"

namespace orbo {

std::string page_api_script(const BuildSettings& settings, const std::string& fileBaseUrl, const std::string& firstLoad) {
  // dump() writes each value as a JSON literal with quotes and control characters escaped, so the
  // config reads as a JavaScript object literal.
  nlohmann::json config = {{"version", kVersion}, {"files", fileBaseUrl}, {"settings", settings.to_page_json()},
                         {"bulk", "orbo://app/bulk/"}, {"bulkAbove", kBulkThreshold}, {"first", firstLoad}};
  // Without a first-load token the script calls load_data over the message channel at once; a 404
  // from the first-load address, or a failed fetch, falls back to that same call. invoke clears
  // `early` on every call, so only the very first call can take it, and only when it is load_data
  // with '{}' arguments. A non-OK fetch rejects with the response text, or a fixed message when
  // that text is empty.
  return R"JS((function () {
  var config = )JS" + config.dump() + R"JS(;
  var channel = window.webkit.messageHandlers.orbo;
  var load = window.fetch.bind(window);
  function text(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }
  // A large answer waits at a one-time address ({bulk: token}); a large argument text is sent to
  // one (the host runs the command with it and the response is the answer). Either way the page's
  // loader carries the bytes and they are parsed where they land.
  function fetched(r) {
    performance.mark('orbo:fetched');
    if (r.ok) {
      var type = r.headers.get('Content-Type') || '';
      return type.indexOf('application/octet-stream') === 0 ? r.arrayBuffer() : r.json();
    }
    return r.text().then(function (t) { throw t || 'The call could not be read.'; });
  }
  function answered(answer) {
    if (typeof answer === 'string') return JSON.parse(answer);
    if (answer && typeof answer.bulk === 'string') {
      performance.mark('orbo:answered');
      return load(config.bulk + answer.bulk, { cache: 'no-store' }).then(fetched);
    }
    if (answer && typeof answer.b64 === 'string') {
      var raw = atob(answer.b64);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      return bytes.buffer;
    }
    return answer;
  }
  function failed(e) { throw text(e); }
  function call(name, body) {
    if (body.length > config.bulkAbove) {
      return channel.postMessage({ upload: name }).then(function (token) {
        return load(config.bulk + token, { method: 'POST', body: body, cache: 'no-store', headers: { 'Content-Type': 'application/json' } });
      }).then(fetched).catch(failed);
    }
    return channel.postMessage({ cmd: name, args: body }).then(answered).catch(failed);
  }
  // The page's first call is for the collection: it is made now, while the page's own scripts
  // load. Only a first call of load_data takes this answer; any other call first lets it go.
  // The collection read at start waits at its own address and arrives while the page's scripts
  // are read; when it is not there (a page loaded again), the page asks for it.
  var early = config.first
    ? load(config.bulk + config.first, { cache: 'no-store' }).then(function (r) {
        return r.status === 404 ? call('load_data', '{}') : fetched(r);
      }, function () { return call('load_data', '{}'); })
    : call('load_data', '{}');
  early.then(function () { performance.mark('orbo:data'); }, function () {});
  var api = {
    // Arguments travel as JSON text and answers come back as JSON text (or an ArrayBuffer of
    // bytes), so that large documents cross without being rebuilt value by value.
    invoke: function (name, args) {
      var body;
      try {
        body = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        return Promise.reject(text(e));
      }
      name = String(name);
      var first = early;
      early = null;
      if (first && name === 'load_data' && body === '{}') return first;
      return call(name, body);
    },
    version: function () { return Promise.resolve(config.version); },
    setTheme: function (theme) {
      return channel.postMessage({ shell: 'theme', theme: theme === 'light' || theme === 'dark' ? theme : null })
        .then(function () {}, function (e) { throw text(e); });
    },
    fileUrl: function (path) {
      return config.files + String(path).split('/').filter(function (p) { return p !== ''; })
        .map(encodeURIComponent).join('/');
    },
    pathSeparator: '/',
    settings: Object.freeze(config.settings)
  };
  Object.defineProperty(window, '__ORBO_SHELL__', { value: Object.freeze(api), writable: false, configurable: false });
})();
)JS";
}

}  // namespace orbo
