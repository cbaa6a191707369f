#pragma once
// Errors are values: a Result carries either the value or an Error, whose text is the exact
// user-visible error text and whose code says what callers may act on.
#include <string>
#include <utility>
#include <variant>

namespace orbo {

enum class ErrorCode {
  Failed,      // anything else: the text says what
  Unreadable,  // the collection file cannot be read; it must not be overwritten
  Changed,     // the collection file is not the one a change was made for
};

struct Error {
  ErrorCode code = ErrorCode::Failed;
  std::string text;
};

inline Error err(std::string text) { return Error{ErrorCode::Failed, std::move(text)}; }
inline Error err(ErrorCode code, std::string text) { return Error{code, std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).text; }
  const Error& failure() const& { return std::get<1>(v_); }
  Error failure() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : failed_(true), error_(std::move(e)) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.text; }
  const Error& failure() const& { return error_; }
  Error failure() && { return std::move(error_); }

 private:
  bool failed_ = false;
  Error error_;
};

using Status = Result<void>;

}  // namespace orbo

#define ORBO_TRY_CONCAT_(a, b) a##b
#define ORBO_TRY_CONCAT(a, b) ORBO_TRY_CONCAT_(a, b)

// Returns the failure of `expr` (a Status or a Result) from the calling function, code and text.
#define ORBO_TRY(expr)                                                        \
  do {                                                                        \
    if (auto orbo_try_result_ = (expr); !orbo_try_result_)                    \
      return std::move(orbo_try_result_).failure();                          \
  } while (0)

// `ORBO_TRY_ASSIGN(auto x, f())`: declares x with the value of f(), or returns its failure.
#define ORBO_TRY_ASSIGN(decl, expr) ORBO_TRY_ASSIGN_(ORBO_TRY_CONCAT(orbo_try_value_, __LINE__), decl, expr)
#define ORBO_TRY_ASSIGN_(tmp, decl, expr)       \
  auto tmp = (expr);                            \
  if (!tmp) return std::move(tmp).failure();    \
  decl = std::move(tmp).value()
