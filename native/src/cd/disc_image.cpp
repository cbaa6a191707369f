/*
 * Simulates CD drives from cue sheets. read_cue turns a sheet and its data files into sector
 * ranges, configured_images lists the sheets named in ORBO_CD_IMAGES, and ImageDevice serves the
 * layout, media check, tray lock and raw reads from them. A side file next to each sheet can add
 * faults (failing sectors, a read that blocks until interrupted, delays, other counter behaviour,
 * a disc swap after some reads) so tests reach the error paths. Tray state lives in a shared map
 * read by image_tray_locked.
 */
#include "cd/disc_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cd/cd_device.h"
#include "platform/fs.h"

namespace orbo::cd {

namespace stdfs = std::filesystem;

namespace {

// Splits a cue line into words; a double-quoted word may hold spaces.
std::vector<std::string> words(const std::string& line) {
  // Unquoted words end at a space, tab or carriage return; a quote without its closing quote runs
  // to the end of the line. FILE "a b.bin" BINARY gives FILE, a b.bin and BINARY.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) end = line.size();
      w = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    out.push_back(std::move(w));
  }
  return out;
}

// Minutes are unbounded, seconds must be below 60 and frames below 75: 01:02:03 gives (60+2)×75+3
// = 4,653 sectors.
bool parse_msf(const std::string& s, std::uint32_t& frames) {
  unsigned m = 0, sec = 0, f = 0;
  char c1 = 0, c2 = 0;
  std::istringstream in(s);
  if (!(in >> m >> c1 >> sec >> c2 >> f) || c1 != ':' || c2 != ':' || sec >= 60 || f >= 75) return false;
  frames = (m * 60 + sec) * 75 + f;
  return true;
}

}  // namespace

// Each FILE's sectors follow those of the earlier files, so `offset` is a running sector total,
// and a track starts at its file's first sector plus its INDEX 01 time. File sizes are rounded
// down to whole sectors; with files of 10,000 and 5,000 sectors, the second file's 00:00:00 is
// sector 10,000 and the lead-out is 15,000.
Result<CueSheet> read_cue(const stdfs::path& cue) {
  auto text = fs::read_file(cue);
  if (!text) return std::move(text).failure();
  CueSheet sheet;
  std::istringstream in(*text);
  std::string line;
  std::uint64_t offset = 0;
  bool track_open = false;
  while (std::getline(in, line)) {
    auto w = words(line);
    if (w.empty()) continue;
    std::string key = w[0];
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    if (key == "FILE" && w.size() >= 2) {
      stdfs::path p = w[1];
      if (p.is_relative()) p = cue.parent_path() / p;
      struct stat st {};
      // A data file that cannot be stat'ed fails the whole sheet.
      if (::stat(p.c_str(), &st) != 0) return err("missing data file " + p.string());
      CueFile f{p, offset, static_cast<std::uint64_t>(st.st_size) / kSectorBytes};
      offset += f.sectors;
      sheet.files.push_back(f);
      // A new FILE closes the open track, so FLAGS or INDEX lines before the next TRACK are
      // ignored.
      track_open = false;
    } else if (key == "TRACK" && w.size() >= 3) {
      if (sheet.files.empty()) return err("TRACK before FILE");
      CueTrack t;
      t.number = static_cast<std::uint8_t>(std::atoi(w[1].c_str()));
      std::string mode = w[2];
      std::transform(mode.begin(), mode.end(), mode.begin(), ::toupper);
      // Control 4 marks a track that is not audio; the FLAGS words below add bits 1, 2 and 8.
      t.control = mode == "AUDIO" ? 0 : 4;
      // UINT32_MAX marks a track still without INDEX 01; the check after the loop refuses the
      // sheet if one is left.
      t.start = UINT32_MAX;
      sheet.tracks.push_back(t);
      track_open = true;
    } else if (key == "FLAGS" && track_open) {
      for (std::size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "PRE") sheet.tracks.back().control |= 1;
        if (w[i] == "DCP") sheet.tracks.back().control |= 2;
        if (w[i] == "4CH") sheet.tracks.back().control |= 8;
      }
    } else if (key == "INDEX" && track_open && w.size() >= 3 && std::atoi(w[1].c_str()) == 1) {
      std::uint32_t frames = 0;
      if (!parse_msf(w[2], frames)) return err("bad INDEX time");
      sheet.tracks.back().start = static_cast<std::uint32_t>(sheet.files.back().first_sector + frames);
    }
  }
  if (sheet.tracks.empty()) return err("no tracks");
  for (const auto& t : sheet.tracks)
    if (t.start == UINT32_MAX) return err("a track without INDEX 01");
  sheet.lead_out = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, UINT32_MAX));
  return sheet;
}

// Splits on ":" and drops empty parts, so "a.cue::b.cue" gives two images and an unset variable
// gives none; the position in this list is the drive number.
std::vector<stdfs::path> configured_images() {
  std::vector<stdfs::path> out;
  const char* v = std::getenv("ORBO_CD_IMAGES");
  if (!v) return out;
  std::string s = v;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find(':', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {

// The defaults inject nothing: a present counter, no failing sectors, no delay, and -1 turning off
// both the block and the swap.
struct Faults {
  std::string counter = "present";
  std::uint32_t counter_start = 1;
  std::map<std::uint32_t, long> fail_sectors;  // remaining failures; negative: always
  long long block_at = -1;
  long long swap_after = -1;
  bool tray_lock_fails = false;
  int read_delay_ms = 0;
};

// The side file is the cue path with its extension replaced, disc.cue becoming disc.faults.json; a
// missing file or JSON that is not an object gives the defaults.
Faults read_faults(const stdfs::path& cue) {
  Faults f;
  stdfs::path side = cue;
  side.replace_extension(".faults.json");
  auto text = fs::read_file(side);
  if (!text) return f;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return f;
  f.counter = j.value("counter", f.counter);
  f.counter_start = j.value("counterStart", f.counter_start);
  if (auto it = j.find("failSectors"); it != j.end() && it->is_object())
    for (auto& [k, v] : it->items())
      if (v.is_number_integer()) f.fail_sectors[static_cast<std::uint32_t>(std::stoul(k))] = v.get<long>();
  f.block_at = j.value("blockAtSector", f.block_at);
  f.swap_after = j.value("swapAfterReads", f.swap_after);
  f.tray_lock_fails = j.value("trayLockFails", f.tray_lock_fails);
  f.read_delay_ms = j.value("readDelayMs", f.read_delay_ms);
  return f;
}

// Whether each image drive's tray is locked now, for tests to observe.
std::mutex tray_mu;
std::map<std::string, bool> trays;

class ImageDevice : public CdDevice {
 public:
  // A sheet that fails to load leaves loaded_ false, and the drive then fails the layout read, the
  // media check and every raw read, as an empty drive would.
  ImageDevice(std::string id, const stdfs::path& cue) : id_(std::move(id)), faults_(read_faults(cue)) {
    auto sheet = read_cue(cue);
    if (sheet) sheet_ = std::move(*sheet), loaded_ = true;
    count_ = faults_.counter_start;
  }

  std::optional<std::size_t> read_toc(TocBuffer& out) override {
    std::lock_guard<std::mutex> g(mu_);
    if (!loaded_) return std::nullopt;
    std::vector<TocEntry> entries;
    // Addresses are shifted by 150 sectors, the two seconds by which disc time runs ahead of
    // sector numbers.
    for (const auto& t : sheet_.tracks) entries.push_back({t.number, t.control, 1, t.start + 150});
    std::uint32_t lead_out = sheet_.lead_out;
    // After a swap the lead-out moves by one sector so that a re-read layout differs; it moves
    // down when the last track keeps at least one sector, otherwise up. Last start 1,000 and
    // lead-out 1,001 give 1,002.
    if (swapped_) {
      const std::uint32_t last = sheet_.tracks.back().start;
      lead_out = lead_out - last >= 2 ? lead_out - 1 : lead_out + 1;
    }
    entries.push_back({kLeadOutTrack, 0, 1, lead_out + 150});
    return build_toc(out, sheet_.tracks.front().number, sheet_.tracks.back().number, entries);
  }

  // "none" fails the check, "absent" succeeds without a counter, "moving" raises the counter on
  // every check, and any other value returns it unchanged.
  VerifyReply check_verify() override {
    std::lock_guard<std::mutex> g(mu_);
    if (!loaded_ || faults_.counter == "none") return {false, 0, 0};
    if (faults_.counter == "absent") return {true, 0, 0};
    if (faults_.counter == "moving") ++count_;
    return {true, 4, count_};
  }

  bool media_removal(bool prevent) override {
    std::lock_guard<std::mutex> g(mu_);
    if (faults_.tray_lock_fails) return false;
    std::lock_guard<std::mutex> t(tray_mu);
    trays[id_] = prevent;
    return true;
  }

  // Checks in a fixed order: interruption, delay, the blocking sector, failing sectors, the
  // lead-out, then the data files.
  std::optional<std::size_t> raw_read(std::uint32_t start, std::uint32_t count, std::uint8_t* out) override {
    std::unique_lock<std::mutex> g(mu_);
    if (!loaded_ || interrupted_) return std::nullopt;
    if (faults_.read_delay_ms > 0) {
      cv_.wait_for(g, std::chrono::milliseconds(faults_.read_delay_ms), [&] { return interrupted_; });
      if (interrupted_) return std::nullopt;
    }
    const std::uint64_t end = static_cast<std::uint64_t>(start) + count;
    // A range holding block_at waits until interrupt() and then fails.
    if (faults_.block_at >= start && faults_.block_at < static_cast<long long>(end)) {
      cv_.wait(g, [&] { return interrupted_; });
      return std::nullopt;
    }
    bool fail = false;
    // Every listed sector in the range uses up one failure, even when another already fails the
    // read: {"500": 2} fails the first two reads covering sector 500 and lets later ones through.
    // A negative count never runs out.
    for (auto& [sector, left] : faults_.fail_sectors) {
      if (sector < start || sector >= end || left == 0) continue;
      fail = true;
      if (left > 0) --left;
    }
    // A read that reaches past the lead-out fails.
    if (fail || end > sheet_.lead_out) return std::nullopt;
    std::uint64_t lba = start;
    std::uint8_t* p = out;
    // A read may span files; each pass copies the part inside one file, so sectors 9,998 to 10,001
    // over files of 10,000 sectors take two from each.
    while (lba < end) {
      const CueFile* f = nullptr;
      for (const auto& cf : sheet_.files)
        if (lba >= cf.first_sector && lba < cf.first_sector + cf.sectors) f = &cf;
      if (!f) return std::nullopt;
      const std::uint64_t n = std::min(end, f->first_sector + f->sectors) - lba;
      const int fd = file_fd(static_cast<std::size_t>(f - sheet_.files.data()));
      if (fd < 0) return std::nullopt;
      std::size_t want = n * kSectorBytes, got = 0;
      off_t at = static_cast<off_t>((lba - f->first_sector) * kSectorBytes);
      while (got < want) {
        ssize_t r = ::pread(fd, p + got, want - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
      // A data file shorter than its sectors promise fails the read.
      if (got != want) return std::nullopt;
      p += want;
      lba += n;
    }
    // Only successful reads count toward swap_after, and the swap happens once; with counter
    // "stuck" it leaves the counter as it is, so only the layout shows the change.
    ++reads_;
    if (faults_.swap_after >= 0 && reads_ >= faults_.swap_after && !swapped_) {
      swapped_ = true;
      if (faults_.counter != "stuck") ++count_;
    }
    return static_cast<std::size_t>(count) * kSectorBytes;
  }

  ~ImageDevice() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }

  // Wakes any delayed or blocked read, and the flag stays set, so every later read on this device
  // fails too.
  void interrupt() override {
    std::lock_guard<std::mutex> g(mu_);
    interrupted_ = true;
    cv_.notify_all();
  }

 private:
  // The data file's descriptor, opened on first use and kept while the drive is open.
  int file_fd(std::size_t index) {
    // fds_ grows on first use to one slot per data file, -1 meaning not opened yet.
    if (fds_.size() < sheet_.files.size()) fds_.resize(sheet_.files.size(), -1);
    if (fds_[index] < 0) fds_[index] = ::open(sheet_.files[index].path.c_str(), O_RDONLY | O_CLOEXEC);
    return fds_[index];
  }

  std::vector<int> fds_;
  std::string id_;
  std::mutex mu_;
  std::condition_variable cv_;
  Faults faults_;
  CueSheet sheet_;
  bool loaded_ = false;
  bool interrupted_ = false;
  bool swapped_ = false;
  std::uint32_t count_ = 1;
  long long reads_ = 0;
};

// Accepts "img" with one to three digits and no leading zero: "img0" and "img12" pass, "img01"
// does not.
bool image_index(const std::string& id, std::size_t& index) {
  if (id.size() < 4 || id.size() > 6 || id.compare(0, 3, "img") != 0) return false;
  for (std::size_t i = 3; i < id.size(); ++i)
    if (id[i] < '0' || id[i] > '9') return false;
  if (id[3] == '0' && id.size() > 4) return false;
  index = static_cast<std::size_t>(std::stoul(id.substr(3)));
  return true;
}

class ImageBackend : public CdBackend {
 public:
  // Ids follow the order of the variable; whether each image can be read is left to open.
  std::vector<std::string> list() override {
    std::vector<std::string> ids;
    const auto n = configured_images().size();
    for (std::size_t i = 0; i < n; ++i) ids.push_back("img" + std::to_string(i));
    return ids;
  }
  bool owns_id(const std::string& id) const override {
    std::size_t i = 0;
    return image_index(id, i);
  }
  std::unique_ptr<CdDevice> open(const std::string& id) override {
    std::size_t i = 0;
    // The variable is read again at each open, so an id listed earlier may no longer exist.
    auto images = configured_images();
    if (!image_index(id, i) || i >= images.size()) return nullptr;
    // The device stands for the drive; a missing or unreadable image is an empty drive.
    return std::make_unique<ImageDevice>(id, images[i]);
  }
};

}  // namespace

// A drive that was never locked, or an unknown id, reads as unlocked.
bool image_tray_locked(const std::string& id) {
  std::lock_guard<std::mutex> t(tray_mu);
  auto it = trays.find(id);
  return it != trays.end() && it->second;
}

CdBackend& image_backend() {
  static ImageBackend b;
  return b;
}

}  // namespace orbo::cd
