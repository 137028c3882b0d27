// The five values of a dial, as the tool hands them to the dial helper and the helper
// reads them back. On the helper's command line they travel as the parameter list of
// the parameter channel (common/param_channel.h), in the order of InOrder(); the helper
// reads them by position, so that order is binding.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/secure_zero.h"

namespace zrkq {

// The password among them: every value is wiped when the object goes, and the object
// is neither copied nor moved, so that no second copy is left unwiped.
struct TDialValues {
  static constexpr size_t kCount = 5;

  std::u16string PhonebookPath;  // full path of the decrypted phonebook copy
  std::u16string EntryName;      // phonebook entry name
  std::u16string UserName;       // VPN user name
  std::u16string Password;       // VPN password
  std::u16string ServerAddress;  // VPN server address

  TDialValues() = default;
  TDialValues(std::u16string_view phonebookPath, std::u16string_view entryName, std::u16string_view userName,
              std::u16string_view password, std::u16string_view serverAddress)
      : PhonebookPath(phonebookPath),
        EntryName(entryName),
        UserName(userName),
        Password(password),
        ServerAddress(serverAddress) {}
  TDialValues(const TDialValues&) = delete;
  TDialValues& operator=(const TDialValues&) = delete;
  ~TDialValues() {
    for (std::u16string* value : InOrder()) SecureZero(*value);
  }

  // The values in the order of the parameter list (positions 1 to 5).
  std::array<std::u16string*, kCount> InOrder() {
    return {&PhonebookPath, &EntryName, &UserName, &Password, &ServerAddress};
  }
  std::array<const std::u16string*, kCount> InOrder() const {
    return {&PhonebookPath, &EntryName, &UserName, &Password, &ServerAddress};
  }
};

}  // namespace zrkq
