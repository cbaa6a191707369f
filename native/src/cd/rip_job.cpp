#include "cd/rip_job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/audio_texts.h"
#include "audio/library_paths.h"
#include "audio/safe_fs.h"
#include "audio/verified_copy.h"
#include "cd/codes.h"
#include "cd/drive.h"
#include "cd/encoder.h"
#include "platform/fs.h"
#include "store/data_folder.h"

namespace orbo::cd {

namespace stdfs = std::filesystem;

namespace {
constexpr std::uint32_t kChunkSectors = 16;
constexpr std::uint64_t kSpare = 64ull * 1024 * 1024;
constexpr int kAttempts = 3;
constexpr std::uint32_t kRecheckEvery = 64;

bool is_hex40(const std::string& s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string two_digits(std::uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", n);
  return buf;
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::array<std::uint8_t, 44> wav_header(std::uint64_t data_bytes) {
  std::array<std::uint8_t, 44> h{};
  const auto s = static_cast<std::uint32_t>(data_bytes);
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], s + 36);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put32(&h[16], 16);
  put16(&h[20], 1);
  put16(&h[22], 2);
  put32(&h[24], 44100);
  put32(&h[28], 176400);
  put16(&h[32], 4);
  put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], s);
  return h;
}

nlohmann::json JobStatus::to_json() const {
  return {{"id", id}, {"state", state}, {"track", track}, {"tracks", tracks}, {"progress", progress}, {"code", code}};
}

std::string make_job_id() {
  return "rip-" + std::to_string(::getpid()) + "-" + std::to_string(fs::now_ns());
}

void delete_work_folder(const stdfs::path& folder) {
  if (folder.filename().string().rfind("rip-", 0) != 0) return;
  if (fs::lkind(folder) != fs::Kind::Directory) return;
  (void)audio::remove_tree(folder);
}

Result<stdfs::path> imports_folder() {
  auto data = data_folder();
  if (!data) return err(data.error());
  stdfs::path dir = *data / "cd-imports";
  // Tracks are written into it and removed from it again: never through a link to elsewhere.
  if (fs::is_link(dir)) return err("The cd-imports folder in ORBO's data folder is a link or junction.");
  if (auto s = fs::make_dirs(dir); !s) return err(s.error());
  return dir;
}

namespace {

// Bytes available to this user on the volume of `folder`.
Result<std::uint64_t> free_space(const stdfs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return err(kSpace);
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Change detection: every call counts; the media check must work and, with a counter, keep its
// count; the layout is compared every 64th call with a counter and on every call without one.
Status detect_change(OpenDrive& d) {
  ++d.checks;
  auto m = d.media_check();
  if (!m) return err(kChanged);
  bool compare = true;
  if (d.media.has_counter) {
    if (!m->has_counter || m->count != d.media.count) return err(kChanged);
    compare = d.checks % kRecheckEvery == 0;
  }
  if (compare) {
    auto layout = d.read_layout();
    if (!layout) return err(layout.error());
    if (layout->fingerprint != d.fingerprint) return err(kChanged);
  }
  return {};
}

// Where a track's bytes go: a WAV file or the encoder's pipe.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
  virtual Status close(const std::atomic<bool>& cancel) = 0;
};

class WavSink : public Sink {
 public:
  static Result<std::unique_ptr<WavSink>> open(const stdfs::path& file, std::uint32_t sectors) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return err(kWrite);
    auto sink = std::unique_ptr<WavSink>(new WavSink(fd));
    auto h = wav_header(static_cast<std::uint64_t>(sectors) * kSectorBytes);
    if (!sink->write(h.data(), h.size())) return err(kWrite);
    return sink;
  }
  ~WavSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(const std::uint8_t* data, std::size_t size) override {
    return audio::write_all(fd_, reinterpret_cast<const char*>(data), size);
  }
  Status close(const std::atomic<bool>&) override {
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) return err(kWrite);
    return {};
  }

 private:
  explicit WavSink(int fd) : fd_(fd) {}
  int fd_;
};

class FlacSink : public Sink {
 public:
  static Result<std::unique_ptr<FlacSink>> open(const stdfs::path& encoder, const stdfs::path& file) {
    if (fs::kind(encoder) != fs::Kind::Regular) return err(kEncoder);
    auto p = EncoderProcess::start(encoder, file);
    if (!p) return err(kEncoder);
    return std::unique_ptr<FlacSink>(new FlacSink(std::move(*p)));
  }
  bool write(const std::uint8_t* data, std::size_t size) override { return proc_->write(data, size); }
  Status close(const std::atomic<bool>& cancel) override {
    switch (proc_->finish(cancel)) {
      case EncoderProcess::End::Success: return {};
      case EncoderProcess::End::Cancelled: return err(kCancelled);
      default: return err(kEncoder);
    }
  }

 private:
  explicit FlacSink(std::unique_ptr<EncoderProcess> p) : proc_(std::move(p)) {}
  std::unique_ptr<EncoderProcess> proc_;
};

// Registers the open drive with the job while the worker uses it, so that a cancel can interrupt
// a read; unregisters before the drive closes.
class DriveRegistration {
 public:
  DriveRegistration(Job& job, OpenDrive& d) : job_(job) {
    std::lock_guard<std::mutex> g(job_.drive_mutex);
    job_.drive = &d;
  }
  ~DriveRegistration() {
    std::lock_guard<std::mutex> g(job_.drive_mutex);
    job_.drive = nullptr;
  }

 private:
  Job& job_;
};

Status rip(Job& job, const std::string& drive_id, const std::string& fingerprint, const std::string& format,
           const stdfs::path& encoder) {
  auto opened = OpenDrive::open(drive_id);
  if (!opened) return err(opened.error());
  OpenDrive& d = **opened;
  DriveRegistration reg(job, d);

  auto check1 = d.media_check();
  if (!check1) return err(check1.error());
  d.lock_tray();
  auto layout = d.read_layout();
  if (!layout) return err(layout.error());
  auto check2 = d.media_check();
  if (!check2) return err(check2.error());

  std::string wanted = fingerprint;
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
  if (layout->fingerprint != wanted) return err(kChanged);
  if (check1->has_counter && (!check2->has_counter || check2->count != check1->count)) return err(kChanged);
  if (!check1->has_counter && !check2->has_counter && !d.tray_locked()) return err(kAccess);
  d.fingerprint = wanted;
  d.media = *check2;
  d.checks = 0;

  std::uint64_t total = 0;
  for (const auto& t : layout->tracks) total += t.sectors;
  auto space = free_space(job.folder);
  if (!space || *space < total * kSectorBytes + kSpare) return err(kSpace);

  std::vector<std::uint8_t> buffer(kChunkSectors * kSectorBytes, 0);
  std::uint64_t done_before = 0;  // sectors of earlier tracks
  const auto count = static_cast<std::uint32_t>(layout->tracks.size());
  for (const auto& track : layout->tracks) {
    if (job.cancel.load()) return err(kCancelled);
    auto room = free_space(job.folder);
    if (!room || *room < static_cast<std::uint64_t>(track.sectors) * kSectorBytes + kSpare) return err(kSpace);
    {
      std::lock_guard<std::mutex> g(job.status_mutex);
      job.status.track = track.number;
      job.status.tracks = count;
    }
    const stdfs::path file = job.folder / ("track-" + two_digits(track.number) + "." + format);
    std::unique_ptr<Sink> sink;
    if (format == "wav") {
      auto s = WavSink::open(file, track.sectors);
      if (!s) return err(s.error());
      sink = std::move(*s);
    } else {
      auto s = FlacSink::open(encoder, file);
      if (!s) return err(s.error());
      sink = std::move(*s);
    }

    std::uint32_t copied = 0;
    while (copied < track.sectors) {
      const std::uint32_t n = std::min(kChunkSectors, track.sectors - copied);
      const std::size_t want = static_cast<std::size_t>(n) * kSectorBytes;
      if (job.cancel.load()) return err(kCancelled);
      if (auto s = detect_change(d); !s) return s;
      for (int attempt = 1;; ++attempt) {
        auto got = d.raw_read(track.start_sector + copied, n, buffer.data());
        if (got && *got == want) break;
        if (attempt == kAttempts) return err(kRead);
        if (job.cancel.load()) return err(kCancelled);
        if (auto s = detect_change(d); !s) return s;
      }
      if (!sink->write(buffer.data(), want)) return err(kWrite);
      copied += n;
      std::lock_guard<std::mutex> g(job.status_mutex);
      job.status.progress = static_cast<std::uint32_t>((copied + done_before) * 100 / total);
    }
    if (auto s = detect_change(d); !s) return s;
    if (job.cancel.load()) return err(kCancelled);
    if (auto s = sink->close(job.cancel); !s) return s;
    done_before += track.sectors;
  }
  return {};
}

}  // namespace

void run_rip(const std::shared_ptr<Job>& job, const std::string& drive_id, const std::string& fingerprint,
             const std::string& format, const stdfs::path& encoder) {
  // A write into the pipe of an encoder that has ended must fail, not end the program.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

  job->thread_id.store(static_cast<std::uint32_t>(::syscall(SYS_gettid)));
  Status result = err(kRead);
  try {
    result = rip(*job, drive_id, fingerprint, format, encoder);
  } catch (...) {
    result = err(kRead);
  }
  job->thread_id.store(0);

  std::lock_guard<std::mutex> g(job->status_mutex);
  if (result.ok() && !job->cancel.load()) {
    job->status.state = "done";
    job->status.progress = 100;
    return;
  }
  const std::string code = job->cancel.load() ? kCancelled : result.error();
  delete_work_folder(job->folder);
  job->status.code = code;
  job->status.state = code == kCancelled ? "cancelled" : "error";
}

CdJobTable::CdJobTable() : workers_(std::make_shared<Workers>()) {}

CdJobTable::~CdJobTable() {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> g(mutex_);
    job = slot_;
  }
  if (job) {
    job->cancel.store(true);
    std::lock_guard<std::mutex> d(job->drive_mutex);
    if (job->drive) job->drive->interrupt();
  }
  wait_idle();
}

void CdJobTable::wait_idle() {
  std::unique_lock<std::mutex> g(workers_->mutex);
  workers_->idle.wait(g, [&] { return workers_->running == 0; });
}

Result<std::string> CdJobTable::start(const std::string& drive_id, const std::string& fingerprint,
                                      const std::string& format) {
  if ((format != "wav" && format != "flac") || !is_hex40(fingerprint)) return err(kDisc);
  std::lock_guard<std::mutex> g(mutex_);
  if (slot_) {
    std::lock_guard<std::mutex> s(slot_->status_mutex);
    if (slot_->status.state == "copying" || slot_->status.state == "done") return err(kBusy);
  }
  auto job = std::make_shared<Job>();
  job->id = make_job_id();
  auto imports = imports_folder();
  if (!imports) return err(kWrite);
  job->folder = *imports / job->id;
  if (::mkdir(job->folder.c_str(), 0755) != 0) return err(kWrite);
  auto encoder = encoder_path();
  if (!encoder) {
    delete_work_folder(job->folder);
    return err(kEncoder);
  }
  job->status.id = job->id;
  {
    std::lock_guard<std::mutex> w(workers_->mutex);
    ++workers_->running;
  }
  try {
    std::thread([job, drive_id, fingerprint, format, enc = *encoder, workers = workers_] {
      run_rip(job, drive_id, fingerprint, format, enc);
      std::lock_guard<std::mutex> w(workers->mutex);
      --workers->running;
      workers->idle.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard<std::mutex> w(workers_->mutex);
    --workers_->running;
    delete_work_folder(job->folder);
    return err(kWrite);
  }
  slot_ = job;
  return job->id;
}

std::shared_ptr<Job> CdJobTable::find(const std::string& job_id) {
  if (slot_ && slot_->id == job_id) return slot_;
  return nullptr;
}

Result<nlohmann::json> CdJobTable::status(const std::string& job_id) {
  std::lock_guard<std::mutex> g(mutex_);
  auto job = find(job_id);
  if (!job) return err(kJob);
  std::lock_guard<std::mutex> s(job->status_mutex);
  return job->status.to_json();
}

Status CdJobTable::cancel(const std::string& job_id) {
  std::lock_guard<std::mutex> g(mutex_);
  auto job = find(job_id);
  if (!job) return err(kJob);
  job->cancel.store(true);
  if (job->thread_id.load() != 0) {
    std::lock_guard<std::mutex> d(job->drive_mutex);
    if (job->drive) job->drive->interrupt();
  }
  std::lock_guard<std::mutex> s(job->status_mutex);
  // During an adoption the tracks are the adoption's: it finishes, and the cancel is answered.
  if (job->status.state == "done" && !job->adopting) {
    job->status.state = "cancelled";
    delete_work_folder(job->folder);
  }
  return {};
}

Result<nlohmann::json> CdJobTable::adopt(const std::string& job_id, const std::string& cd_id,
                                         BreakableLock& audio_lock, FileScope& scope) {
  auto audio_guard = audio_lock.acquire();
  if (!audio_guard) return err(kBusy);
  if (!audio::valid_item_id(cd_id)) return err(audio::text::kNotCdId);

  // The job is marked as being adopted under the status lock, which is then let go: status and
  // cancel answer at once while the tracks are copied.
  std::shared_ptr<Job> job;
  std::uint32_t tracks = 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    job = find(job_id);
    if (!job) return err(kJob);
    std::lock_guard<std::mutex> s(job->status_mutex);
    if (job->status.state != "done" || job->cancel.load() || job->adopting) return err(kJob);
    job->adopting = true;
    tracks = job->status.tracks;
  }
  struct Adopting {
    Job& job;
    ~Adopting() {
      std::lock_guard<std::mutex> s(job.status_mutex);
      job.adopting = false;
    }
  } adopting{*job};
  auto set_state = [&](const char* state, const char* code) {
    std::lock_guard<std::mutex> s(job->status_mutex);
    job->status.state = state;
    if (code) job->status.code = code;
  };

  auto item = audio::resolve_item_folder(cd_id, scope);
  if (!item) return err(item.error());
  if (!fs::make_dirs(*item)) return err(kWrite);

  // The work folder is listed, written and emptied by its name: only while no link stands in its
  // place or in the place of the imports folder.
  if (fs::lkind(job->folder.parent_path()) != fs::Kind::Directory || fs::lkind(job->folder) != fs::Kind::Directory)
    return err(kWrite);
  std::vector<stdfs::path> files;
  std::error_code ec;
  for (auto it = stdfs::directory_iterator(job->folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    if (ext == ".flac" || ext == ".wav") files.push_back(it->path());
  }
  if (ec) return err(kWrite);
  std::sort(files.begin(), files.end(), [](const stdfs::path& a, const stdfs::path& b) { return a.native() < b.native(); });
  if (files.size() != tracks) return err(kWrite);

  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(cd_id + "/" + job->id + "-" + f.filename().string());
  if (!fs::write_file_atomically(job->folder / "adopted.json", nlohmann::json(names).dump())) return err(kWrite);

  nlohmann::json entries = nlohmann::json::array();
  std::vector<stdfs::path> made;
  auto fail = [&]() -> Result<nlohmann::json> {
    for (const auto& m : made) (void)audio::remove_file(m);
    set_state("error", kWrite);
    delete_work_folder(job->folder);
    return err(kWrite);
  };
  for (std::size_t k = 0; k < files.size(); ++k) {
    auto dest = audio::resolve_library_path(names[k], scope);
    if (!dest) return fail();
    if (!audio::verified_copy(files[k], *dest)) return fail();
    made.push_back(*dest);
    ::unlink(files[k].c_str());
    struct stat st {};
    const std::uint64_t size = ::lstat(dest->c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const auto position = static_cast<std::uint32_t>(k + 1);
    entries.push_back({{"file", names[k]},
                       {"name", "Track " + two_digits(position) + files[k].extension().string()},
                       {"size", size},
                       {"track", position}});
    if (adoptionStep_) adoptionStep_();
  }
  set_state("drafted", nullptr);
  return entries;
}

}  // namespace orbo::cd
