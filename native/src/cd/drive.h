#pragma once
// The drive layer: listing drives, opening one, reading the disc layout, the media check, the
// tray lock and raw reads, all with their drive codes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cd/cd_device.h"
#include "core/result.h"

namespace orbo::cd {

// Real drives first (sorted by number), then image drives.
std::vector<std::string> list_drives();

struct MediaState {
  bool has_counter = false;
  std::uint32_t count = 0;
};

class OpenDrive {
 public:
  // Checks the id against the current list and opens the device ("drive_missing", "drive_access").
  static Result<std::unique_ptr<OpenDrive>> open(const std::string& id);
  explicit OpenDrive(std::string id, std::unique_ptr<CdDevice> dev);
  ~OpenDrive();  // unlocks a locked tray and closes the device
  OpenDrive(const OpenDrive&) = delete;
  OpenDrive& operator=(const OpenDrive&) = delete;

  const std::string& id() const { return id_; }
  Result<DiscLayout> read_layout();
  Result<MediaState> media_check();
  void lock_tray();
  bool tray_locked() const { return tray_locked_; }
  // Bytes returned ("drive_read" when the request fails).
  Result<std::size_t> raw_read(std::uint32_t start, std::uint32_t count, std::uint8_t* out);
  void interrupt() { dev_->interrupt(); }

  // State recorded by the import job.
  std::string fingerprint;
  MediaState media;
  std::uint32_t checks = 0;

 private:
  std::string id_;
  std::unique_ptr<CdDevice> dev_;
  bool tray_locked_ = false;
};

// list_cd_drives and read_cd_disc: the drive work runs on a thread of its own, awaited; a fault
// escaping it is "drive_read".
Result<std::vector<std::string>> list_cd_drives();
Result<DiscLayout> read_cd_disc(const std::string& drive_id);

}  // namespace orbo::cd
