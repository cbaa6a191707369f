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
#include "platform/nofollow.h"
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

const char* state_text(JobState state) {
  switch (state) {
    case JobState::Copying: return "copying";
    case JobState::Done: return "done";
    case JobState::Error: return "error";
    case JobState::Cancelled: return "cancelled";
    case JobState::Drafted: return "drafted";
  }
  return "error";
}

nlohmann::json JobStatus::to_json() const {
  return {{"id", id}, {"state", state_text(state)}, {"track", track}, {"tracks", tracks}, {"progress", progress}, {"code", code}};
}

std::string make_job_id() {
  return "rip-" + std::to_string(::getpid()) + "-" + std::to_string(fs::now_ns());
}

void delete_work_folder(const stdfs::path& folder) {
  if (folder.filename().string().rfind("rip-", 0) != 0) return;
  if (fs::lkind(folder) != fs::Kind::Directory) return;
  (void)fs::remove_tree(folder);
}

Result<stdfs::path> imports_folder() {
  auto data = data_folder();
  if (!data) return std::move(data).failure();
  stdfs::path dir = *data / "cd-imports";
  // Tracks are written into it and removed from it again: never through a link to elsewhere.
  if (fs::is_link(dir)) return err("The cd-imports folder in ORBO's data folder is a link or junction.");
  ORBO_TRY(fs::make_dirs(dir));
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
    if (!layout) return std::move(layout).failure();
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
    return fs::write_all(fd_, std::string_view(reinterpret_cast<const char*>(data), size)).ok();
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

// Step 1, open and check: the disc in the drive is the one asked for and stays in place (the
// tray locked, or a media change counter to watch); its layout is the answer.
Result<DiscLayout> open_and_check(OpenDrive& d, const std::string& fingerprint) {
  ORBO_TRY_ASSIGN(MediaState check1, d.media_check());
  d.lock_tray();
  ORBO_TRY_ASSIGN(DiscLayout layout, d.read_layout());
  ORBO_TRY_ASSIGN(MediaState check2, d.media_check());

  std::string wanted = fingerprint;
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
  if (layout.fingerprint != wanted) return err(kChanged);
  if (check1.has_counter && (!check2.has_counter || check2.count != check1.count)) return err(kChanged);
  if (!check1.has_counter && !check2.has_counter && !d.tray_locked()) return err(kAccess);
  d.fingerprint = wanted;
  d.media = check2;
  d.checks = 0;
  return layout;
}

// Step 2, read with retries: `n` sectors from `sector`, each attempt after a change check.
Status read_with_retries(Job& job, OpenDrive& d, std::uint32_t sector, std::uint32_t n, std::uint8_t* buffer) {
  const std::size_t want = static_cast<std::size_t>(n) * kSectorBytes;
  if (job.cancel.load()) return err(kCancelled);
  ORBO_TRY(detect_change(d));
  for (int attempt = 1;; ++attempt) {
    auto got = d.raw_read(sector, n, buffer);
    if (got && *got == want) return {};
    if (attempt == kAttempts) return err(kRead);
    if (job.cancel.load()) return err(kCancelled);
    ORBO_TRY(detect_change(d));
  }
}

// Step 3, encode: where a track's bytes go, a WAV file or the encoder.
Result<std::unique_ptr<Sink>> open_encoding(const std::string& format, const stdfs::path& encoder, const stdfs::path& file,
                                           std::uint32_t sectors) {
  if (format == "wav") {
    ORBO_TRY_ASSIGN(auto sink, WavSink::open(file, sectors));
    return std::unique_ptr<Sink>(std::move(sink));
  }
  ORBO_TRY_ASSIGN(auto sink, FlacSink::open(encoder, file));
  return std::unique_ptr<Sink>(std::move(sink));
}

// Step 4, verify: the disc is still the same after the last read, and the file is complete.
Status verify_track(Job& job, OpenDrive& d, Sink& sink) {
  ORBO_TRY(detect_change(d));
  if (job.cancel.load()) return err(kCancelled);
  return sink.close(job.cancel);
}

// One track into the work folder; `done_before` counts the sectors of the tracks before it.
Status rip_track(Job& job, OpenDrive& d, const TrackLayout& track, const std::string& format, const stdfs::path& encoder,
                 std::uint64_t done_before, std::uint64_t total, std::vector<std::uint8_t>& buffer) {
  const stdfs::path file = job.folder / ("track-" + two_digits(track.number) + "." + format);
  ORBO_TRY_ASSIGN(auto sink, open_encoding(format, encoder, file, track.sectors));
  std::uint32_t copied = 0;
  while (copied < track.sectors) {
    const std::uint32_t n = std::min(kChunkSectors, track.sectors - copied);
    ORBO_TRY(read_with_retries(job, d, track.start_sector + copied, n, buffer.data()));
    if (!sink->write(buffer.data(), static_cast<std::size_t>(n) * kSectorBytes)) return err(kWrite);
    copied += n;
    std::lock_guard<std::mutex> g(job.status_mutex);
    job.status.progress = static_cast<std::uint32_t>((copied + done_before) * 100 / total);
  }
  return verify_track(job, d, *sink);
}

Status rip(Job& job, const std::string& drive_id, const std::string& fingerprint, const std::string& format,
           const stdfs::path& encoder) {
  ORBO_TRY_ASSIGN(auto opened, OpenDrive::open(drive_id));
  OpenDrive& d = *opened;
  DriveRegistration reg(job, d);
  ORBO_TRY_ASSIGN(const DiscLayout layout, open_and_check(d, fingerprint));

  std::uint64_t total = 0;
  for (const auto& t : layout.tracks) total += t.sectors;
  auto space = free_space(job.folder);
  if (!space || *space < total * kSectorBytes + kSpare) return err(kSpace);

  std::vector<std::uint8_t> buffer(kChunkSectors * kSectorBytes, 0);
  std::uint64_t done_before = 0;  // sectors of earlier tracks
  const auto count = static_cast<std::uint32_t>(layout.tracks.size());
  std::uint32_t position = 0;  // among the audio tracks: a mixed-mode disc's first audio track is its track 2
  for (const auto& track : layout.tracks) {
    ++position;
    if (job.cancel.load()) return err(kCancelled);
    auto room = free_space(job.folder);
    if (!room || *room < static_cast<std::uint64_t>(track.sectors) * kSectorBytes + kSpare) return err(kSpace);
    {
      std::lock_guard<std::mutex> g(job.status_mutex);
      job.status.track = position;
      job.status.tracks = count;
    }
    ORBO_TRY(rip_track(job, d, track, format, encoder, done_before, total, buffer));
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
    job->status.state = JobState::Done;
    job->status.progress = 100;
    return;
  }
  const std::string code = job->cancel.load() ? kCancelled : result.error();
  delete_work_folder(job->folder);
  job->status.code = code;
  job->status.state = code == kCancelled ? JobState::Cancelled : JobState::Error;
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
    if (slot_->status.state == JobState::Copying || slot_->status.state == JobState::Done) return err(kBusy);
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
  if (job->status.state == JobState::Done && !job->adopting) {
    job->status.state = JobState::Cancelled;
    delete_work_folder(job->folder);
  }
  return {};
}

namespace {

// Step 5, adopt: the ripped tracks of `job` moved into the item's folder `item` of the library
// (resolved once by the caller), each copy verified; the list of new audio entries. The names
// are written down first, so that an adoption cut short can be cleaned up at the next start. On a
// failed copy the files made so far and the work folder go, and the job ends in "drive_write".
Result<nlohmann::json> adopt_tracks(Job& job, const std::string& cd_id, const stdfs::path& item, std::uint32_t tracks,
                                    const std::function<void()>& step) {
  if (!fs::make_dirs(item)) return err(kWrite);
  // The work folder is listed, written and emptied by its name: only while no link stands in its
  // place or in the place of the imports folder.
  if (fs::lkind(job.folder.parent_path()) != fs::Kind::Directory || fs::lkind(job.folder) != fs::Kind::Directory)
    return err(kWrite);
  std::vector<stdfs::path> files;
  std::error_code ec;
  for (auto it = stdfs::directory_iterator(job.folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    if (ext == ".flac" || ext == ".wav") files.push_back(it->path());
  }
  if (ec) return err(kWrite);
  std::sort(files.begin(), files.end(), [](const stdfs::path& a, const stdfs::path& b) { return a.native() < b.native(); });
  if (files.size() != tracks) return err(kWrite);

  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(job.id + "-" + f.filename().string());
  nlohmann::json adopted = nlohmann::json::array();
  for (const auto& n : names) adopted.push_back(cd_id + "/" + n);
  if (!fs::write_file_atomically(job.folder / "adopted.json", adopted.dump())) return err(kWrite);

  nlohmann::json entries = nlohmann::json::array();
  std::vector<stdfs::path> made;
  auto fail = [&]() -> Result<nlohmann::json> {
    for (const auto& m : made) (void)fs::remove_file(m);
    {
      std::lock_guard<std::mutex> s(job.status_mutex);
      job.status.state = JobState::Error;
      job.status.code = kWrite;
    }
    delete_work_folder(job.folder);
    return err(kWrite);
  };
  for (std::size_t k = 0; k < files.size(); ++k) {
    auto dest = audio::library_path_in(item, names[k]);
    if (!dest) return fail();
    if (!audio::verified_copy(files[k], *dest)) return fail();
    made.push_back(*dest);
    ::unlink(files[k].c_str());
    struct stat st {};
    const std::uint64_t size = ::lstat(dest->c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const auto position = static_cast<std::uint32_t>(k + 1);
    entries.push_back({{"file", adopted[k]},
                       {"name", "Track " + two_digits(position) + files[k].extension().string()},
                       {"size", size},
                       {"track", position}});
    if (step) step();
  }
  std::lock_guard<std::mutex> s(job.status_mutex);
  job.status.state = JobState::Drafted;
  return entries;
}

}  // namespace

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
    if (job->status.state != JobState::Done || job->cancel.load() || job->adopting) return err(kJob);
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
  ORBO_TRY_ASSIGN(const stdfs::path item, audio::resolve_item_folder(cd_id, scope));
  return adopt_tracks(*job, cd_id, item, tracks, adoptionStep_);
}

}  // namespace orbo::cd
