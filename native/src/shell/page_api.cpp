#include "shell/page_api.h"

#include <nlohmann/json.hpp>

namespace orbo {

std::string page_api_script(const BuildSettings& settings, const std::string& fileBaseUrl) {
  nlohmann::json config = {{"version", kVersion}, {"files", fileBaseUrl}, {"settings", settings.to_page_json()}};
  return R"JS((function () {
  var config = )JS" + config.dump() + R"JS(;
  var channel = window.webkit.messageHandlers.orbo;
  function text(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }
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
      return channel.postMessage({ cmd: String(name), args: body }).then(function (answer) {
        if (typeof answer === 'string') return JSON.parse(answer);
        if (answer && typeof answer.b64 === 'string') {
          var raw = atob(answer.b64);
          var bytes = new Uint8Array(raw.length);
          for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
          return bytes.buffer;
        }
        return answer;
      }, function (e) { throw text(e); });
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
