// SPDX-License-Identifier: MIT
// A value or an error with its message text, and the two macros through
// which a function hands a callee's error on to its own caller.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace sm2 {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A value of T, or an error of E: an Error unless a caller must tell
// failures apart by more than their text.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T& Value() & {
    assert(Ok());
    return std::get<0>(state_);
  }
  const T& Value() const& {
    assert(Ok());
    return std::get<0>(state_);
  }
  T&& Value() && {
    assert(Ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }

  const E& GetError() const& {
    assert(!Ok());
    return std::get<1>(state_);
  }
  E GetError() && {
    assert(!Ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, E> state_;
};

struct Unit {};

// The result of an operation that yields nothing but success or an error.
using Status = Result<Unit>;

inline Status Success() { return Unit{}; }

}  // namespace sm2

// Returns the error of `expression` (a Result or a Status) from the calling
// function, whose own result type takes that error.
#define RETURN_IF_ERROR(expression)                      \
  do {                                                   \
    if (auto sm2_result_ = (expression); !sm2_result_) { \
      return std::move(sm2_result_).GetError();          \
    }                                                    \
  } while (false)

// Evaluates `expression`, a Result: returns its error from the calling
// function, or moves its value into `lhs`, which may declare a variable
// ("auto point"). A statement of its own; not for the body of an unbraced if.
#define ASSIGN_OR_RETURN(lhs, expression) \
  SM2_ASSIGN_OR_RETURN_(SM2_RESULT_NAME_(__LINE__), lhs, expression)

#define SM2_RESULT_NAME_(line) SM2_RESULT_NAME_JOIN_(sm2_result_, line)
#define SM2_RESULT_NAME_JOIN_(a, b) a##b
#define SM2_ASSIGN_OR_RETURN_(result, lhs, expression) \
  auto result = (expression);                          \
  if (!result) return std::move(result).GetError();    \
  lhs = std::move(result).Value()
