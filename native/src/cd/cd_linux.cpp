// The machine's CD drives on Linux: the /dev/sr* devices whose SCSI type is CD-ROM (5).
// Drive ids are the device names ("sr0", "sr1", ...). The kernel offers no media change counter,
// so the media check reports success without one and change detection re-reads the layout.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "cd/cd_device.h"

namespace orbo::cd {
namespace {

namespace stdfs = std::filesystem;

// "sr" and a decimal number without leading zeros.
bool is_sr_id(const std::string& id) {
  // Accepts "sr" with one to three digits and no leading zero: "sr0" and "sr12" pass, "sr01" and
  // "sr" do not.
  if (id.size() < 3 || id.size() > 5 || id.compare(0, 2, "sr") != 0) return false;
  for (std::size_t i = 2; i < id.size(); ++i)
    if (id[i] < '0' || id[i] > '9') return false;
  return !(id[2] == '0' && id.size() > 3);
}

// The signal that interrupts a raw read in progress: its handler does nothing, and it is installed
// without SA_RESTART so the blocked request returns with EINTR.
int interrupt_signal() {
  // The static initializer installs the handler once, on first call; later calls only return the
  // number.
  static const int sig = [] {
    int s = SIGRTMIN + 3;
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(s, &sa, nullptr);
    return s;
  }();
  return sig;
}

class LinuxDevice : public CdDevice {
 public:
  explicit LinuxDevice(int fd) : fd_(fd) {}
  ~LinuxDevice() override { ::close(fd_); }

  // Reads the header, then each track entry from the first to the last number, then the lead-out,
  // turning each MSF address into a sector count: 2:03:10 gives (2×60+3)×75+10 = 9,235. Any failed
  // request fails the whole read.
  std::optional<std::size_t> read_toc(TocBuffer& out) override {
    cdrom_tochdr hdr{};
    if (::ioctl(fd_, CDROMREADTOCHDR, &hdr) != 0) return std::nullopt;
    std::vector<TocEntry> entries;
    auto add = [&](unsigned track) {
      cdrom_tocentry e{};
      e.cdte_track = static_cast<__u8>(track);
      e.cdte_format = CDROM_MSF;
      if (::ioctl(fd_, CDROMREADTOCENTRY, &e) != 0) return false;
      TocEntry t;
      t.track = e.cdte_track;
      t.control = e.cdte_ctrl;
      t.adr = e.cdte_adr;
      t.address = (static_cast<std::uint32_t>(e.cdte_addr.msf.minute) * 60 + e.cdte_addr.msf.second) * 75 +
                  e.cdte_addr.msf.frame;
      entries.push_back(t);
      return true;
    };
    // The loop does not start when the first track number is 0 and stops after 99 entries, so odd
    // header numbers cannot make it run long.
    for (unsigned t = hdr.cdth_trk0; t <= hdr.cdth_trk1 && t >= 1 && entries.size() < 99; ++t)
      if (!add(t)) return std::nullopt;
    if (!add(CDROM_LEADOUT)) return std::nullopt;
    return build_toc(out, hdr.cdth_trk0, hdr.cdth_trk1, entries);
  }

  // Success means CDS_DISC_OK only, and the reply never carries a counter.
  VerifyReply check_verify() override {
    int status = ::ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    return VerifyReply{status == CDS_DISC_OK, 0, 0};
  }

  bool media_removal(bool prevent) override { return ::ioctl(fd_, CDROM_LOCKDOOR, prevent ? 1 : 0) == 0; }

  // Records the reading thread under the lock before the blocking request so interrupt() knows
  // which thread to signal; once interrupted_ is set, no further read starts.
  std::optional<std::size_t> raw_read(std::uint32_t start, std::uint32_t count, std::uint8_t* out) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (interrupted_) return std::nullopt;
      reader_ = ::pthread_self();
      reading_ = true;
    }
    cdrom_read_audio ra{};
    ra.addr.lba = static_cast<int>(start);
    ra.addr_format = CDROM_LBA;
    ra.nframes = static_cast<int>(count);
    ra.buf = out;
    int rc = ::ioctl(fd_, CDROMREADAUDIO, &ra);
    {
      std::lock_guard<std::mutex> g(mu_);
      reading_ = false;
    }
    if (rc != 0) return std::nullopt;
    // On success the full requested size, count × kSectorBytes, is reported rather than a measured
    // count.
    return static_cast<std::size_t>(count) * kSectorBytes;
  }

  // Sets interrupted_ and signals the recorded reader only while reading_ is set, both under mu_;
  // the flag also refuses every later read on this handle.
  void interrupt() override {
    const int sig = interrupt_signal();
    std::lock_guard<std::mutex> g(mu_);
    interrupted_ = true;
    if (reading_) ::pthread_kill(reader_, sig);
  }

 private:
  int fd_;
  std::mutex mu_;
  bool interrupted_ = false;
  bool reading_ = false;
  pthread_t reader_{};
};

class LinuxBackend : public CdBackend {
 public:
  // Scans /sys/block for sr names whose device/type file reads 5, skipping unreadable entries.
  // Sorting by length first and then by text puts sr2 before sr10.
  std::vector<std::string> list() override {
    std::vector<std::string> ids;
    std::error_code ec;
    for (auto it = stdfs::directory_iterator("/sys/block", ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (!is_sr_id(name)) continue;
      std::ifstream type(it->path() / "device" / "type");
      int t = -1;
      if (type >> t && t == 5) ids.push_back(name);
    }
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return ids;
  }

  bool owns_id(const std::string& id) const override { return is_sr_id(id); }

  // O_NONBLOCK lets the Linux CD-ROM driver open the device even with no disc inserted.
  std::unique_ptr<CdDevice> open(const std::string& id) override {
    if (!is_sr_id(id)) return nullptr;
    // Installs the handler before any device exists, so a later interrupt() never sends a signal
    // whose default action is still in place.
    interrupt_signal();
    int fd = ::open(("/dev/" + id).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<LinuxDevice>(fd);
  }
};

}  // namespace

CdBackend& system_backend() {
  static LinuxBackend b;
  return b;
}

}  // namespace orbo::cd
