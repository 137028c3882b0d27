// The exception families of the system. Messages are UTF-16 texts; what() gives UTF-8.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zrkq {

class Exception : public std::exception {
 public:
  explicit Exception(std::u16string message);
  const std::u16string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  std::u16string FMessage;
  std::string FWhat;
};

// The operating-system error family: failed platform calls. Callers that turn platform
// failures into a false result catch this type and let everything else pass.
class EOSError : public Exception {
 public:
  EOSError(std::u16string message, uint32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  uint32_t ErrorCode;
};

// A broken precondition (a programming error). Not of the EOSError family, so no
// operation turns it into a false result.
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(std::u16string message, std::u16string unitName)
      : Exception(std::move(message)), UnitName(std::move(unitName)) {}
  std::u16string UnitName;
};

// A text that does not convert: a format pattern that is not valid for the one string
// argument it is given, or a text that is no integer (StrToInt).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The index error of a text list ("List index out of bounds (n)", n counted from 0),
// raised by the dial (a phonebook without a first line) and by the dial helper (a
// parameter string with fewer than five values).
class EStringListError : public Exception {
 public:
  explicit EStringListError(int index) : Exception(ListIndexMessage(index)) {}

 private:
  static std::u16string ListIndexMessage(int index);
};

}  // namespace zrkq
