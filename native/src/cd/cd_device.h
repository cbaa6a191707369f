#pragma once
// The device primitives the drive layer relies on. One implementation per platform, plus the
// disc-image drive that stands in for a real one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cd/toc.h"

namespace orbo::cd {

struct VerifyReply {
  bool ok = false;         // the request succeeded
  std::size_t bytes = 0;   // bytes returned: 4 when the drive has a media change counter
  std::uint32_t count = 0; // the counter, when present
};

class CdDevice {
 public:
  virtual ~CdDevice() = default;
  // Fills the zeroed buffer; the number of valid bytes, or nothing when the request fails.
  virtual std::optional<std::size_t> read_toc(TocBuffer& out) = 0;
  // The media check.
  virtual VerifyReply check_verify() = 0;
  // Prevents (true) or allows (false) removal of the disc; false when the request fails.
  virtual bool media_removal(bool prevent) = 0;
  // Reads `count` raw audio sectors from `start` into `out` (count × 2,352 bytes); the number of
  // bytes returned, or nothing when the request fails.
  virtual std::optional<std::size_t> raw_read(std::uint32_t start, std::uint32_t count, std::uint8_t* out) = 0;
  // Makes a raw read in progress (or any later one) of this handle fail at once. Called from
  // another thread when a job is cancelled.
  virtual void interrupt() {}
};

// One family of drives (the machine's real drives, or the configured disc images).
class CdBackend {
 public:
  virtual ~CdBackend() = default;
  // The ids of the drives present now, sorted.
  virtual std::vector<std::string> list() = 0;
  // Whether `id` has the form of this backend's ids.
  virtual bool owns_id(const std::string& id) const = 0;
  // Opens a listed drive; nullptr when the device cannot be opened.
  virtual std::unique_ptr<CdDevice> open(const std::string& id) = 0;
};

// The machine's CD drives (Linux: /dev/sr*).
CdBackend& system_backend();
// Drives backed by disc images named by the environment variable ORBO_CD_IMAGES.
CdBackend& image_backend();

}  // namespace orbo::cd
