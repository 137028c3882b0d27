// Util.SecurityU: the process-wide cache of algorithm providers, the cryptography error,
// AES-256-CBC over streams, random bytes and hashes (SHA-256, MD5).
//
// Error convention: a failed platform call raises ENTStatusOSError ("<call>:<status>");
// a broken precondition (use before Initialize and the like) raises EAssertionFailed
// with the unit name "Util.SecurityU". Objects belong to one thread at a time; the
// provider handles behind them are shared and never closed by them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypto/cng.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace zrkq {

class ENTStatusOSError : public EOSError {
 public:
  ENTStatusOSError(std::u16string message, uint32_t status) : EOSError(std::move(message), status) {}
  // Not filled by RaiseNTStatusError: the failed call's name travels in the message.
  std::u16string FunctionName;
};

// Raises ENTStatusOSError with the message text + ":" + status as a signed decimal.
[[noreturn]] void RaiseNTStatusError(int32_t status, const std::u16string& text);

struct TAlgorithmHandle {
  std::u16string ClassName;
  cng::Handle Handle = 0;
};

using TAlgorithmOpenedCallback = std::function<void(cng::Handle)>;

// Returns the provider opened for className, opening it (and calling `opened` once,
// under the cache lock) on the first request. The handle stays open until
// CloseAlgorithmHandles, which runs at program exit.
cng::Handle GetAlgorithmHandle(const std::u16string& className, const char16_t* algId, int32_t flags,
                               const TAlgorithmOpenedCallback& opened = nullptr);
void CloseAlgorithmHandles();
// A copy of the cache entries, for diagnostics and tests.
std::vector<TAlgorithmHandle> AlgorithmHandleEntries();

class TSymmetricCrypt {
 public:
  TSymmetricCrypt(const char16_t* algId, int32_t algFlags, int32_t keyBitSize, int32_t blockBitSize,
                  int32_t internalBufferSize);
  virtual ~TSymmetricCrypt();  // NOLINT(bugprone-exception-escape): raises nothing, see the definition
  TSymmetricCrypt(const TSymmetricCrypt&) = delete;
  TSymmetricCrypt& operator=(const TSymmetricCrypt&) = delete;

  virtual std::u16string ClassName() const { return u"TSymmetricCrypt"; }

  TBytes GenerateIV();
  virtual void Initialize(const TBytes& key);
  // Process the source from its position to its end, appending to dest at its position.
  // iv holds IVBitSize/8 bytes and is left holding the chaining state.
  void Encrypt(TBytes& iv, TStream& source, TStream& dest);
  void Decrypt(TBytes& iv, TStream& source, TStream& dest);

  int32_t IVBitSize() const { return FIVBitSize; }
  int32_t KeyBitSize() const { return FKeyBitSize; }
  int32_t BlockBitSize() const { return FBlockBitSize; }

 protected:
  virtual void InitializeInner();

 private:
  static int32_t FillChunk(TStream& stream, TBytes& buffer);
  void Process(bool encrypt, TBytes& iv, TStream& source, TStream& dest);
  void DestroyKey(bool raiseAssertion);

  cng::Handle FhAlgorithm = 0;
  cng::Handle FhKey = 0;
  TBytes FKeyObject;
  std::u16string FAlgId;
  int32_t FAlgFlags;
  int32_t FInternalBufferSize;
  int32_t FIVBitSize;
  int32_t FKeyBitSize;
  int32_t FBlockBitSize;
};

class TAes256Crypt : public TSymmetricCrypt {
 public:
  TAes256Crypt();
  std::u16string ClassName() const override { return u"TAes256Crypt"; }
};

class TRandomNumberGenerator {
 public:
  TRandomNumberGenerator() = default;
  virtual ~TRandomNumberGenerator() = default;
  virtual std::u16string ClassName() const { return u"TRandomNumberGenerator"; }
  virtual void Initialize();
  void GetBytes(TBytes& data);

 private:
  cng::Handle FhAlgorithm = 0;
};

class THashAlgorithm {
 public:
  THashAlgorithm(const char16_t* algId, int32_t algFlags);
  virtual ~THashAlgorithm();
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  virtual std::u16string ClassName() const { return u"THashAlgorithm"; }
  virtual void Initialize();
  TBytes Hash(const TBytes& input) { return Hash(input, {}); }
  TBytes Hash(const TBytes& input, const TBytes& secret);
  TBytes Hash(TStream& input) { return Hash(input, {}); }
  TBytes Hash(TStream& input, const TBytes& secret);
  int32_t HashLength() const { return FHashLength; }

 protected:
  void CheckInitialized() const;
  // Create a hash handle over the working object; the caller destroys it.
  cng::Handle CreateHashHandle(const TBytes& secret, uint32_t flags);
  void HashData(cng::Handle h, const uint8_t* data, size_t size);
  void FinishHash(cng::Handle h, TBytes& out);

  cng::Handle FhAlgorithm = 0;
  TBytes FHashObject;
  int32_t FHashLength = 0;
  std::u16string FAlgId;
  int32_t FAlgFlags;
};

class TSHA256 : public THashAlgorithm {
 public:
  TSHA256() : THashAlgorithm(cng::kSha256Algorithm, 0) {}
  std::u16string ClassName() const override { return u"TSHA256"; }
};

class TSHA256Repeatable : public TSHA256 {
 public:
  TSHA256Repeatable();
  std::u16string ClassName() const override { return u"TSHA256Repeatable"; }
  // Where the platform refuses the reusable-hash flag although its version has it, the
  // provider is opened without it and RepeatHash makes a hash object per round.
  void Initialize() override;
  // The digest applied count times (count <= 0: an empty array).
  TBytes RepeatHash(const TBytes& input, int32_t count) { return RepeatHash(input, {}, count); }
  TBytes RepeatHash(const TBytes& input, const TBytes& secret, int32_t count);

 protected:
  // The two strategies give the same bytes; reusable creates one handle for all rounds.
  TBytes RepeatHashReusable(const TBytes& input, const TBytes& secret, int32_t count);
  TBytes RepeatHashFresh(const TBytes& input, const TBytes& secret, int32_t count);
  static bool RefusesReusableFlag(cng::NTSTATUS status);
  bool FReusable;
};

// MD5, for the hash text of settings values, one-time passwords and parameters.
class TMD5 : public THashAlgorithm {
 public:
  TMD5() : THashAlgorithm(cng::kMd5Algorithm, 0) {}
  std::u16string ClassName() const override { return u"TMD5"; }
};

}  // namespace zrkq
