#pragma once
// The CD import job: one background worker per job ripping a disc into a work folder, the job
// table holding the current job, and the adoption of the ripped tracks into the audio library.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/breakable_lock.h"
#include "store/file_scope.h"
#include "core/result.h"

namespace orbo::cd {

class OpenDrive;

// Copying until the worker ends (done, error or cancelled); drafted once the tracks are adopted.
enum class JobState { Copying, Done, Error, Cancelled, Drafted };
// The state as the page reads it: "copying", "done", "error", "cancelled", "drafted".
const char* state_text(JobState state);

struct JobStatus {
  std::string id;
  JobState state = JobState::Copying;
  std::string code;
  std::uint32_t track = 0;
  std::uint32_t tracks = 0;
  std::uint32_t progress = 0;
  nlohmann::json to_json() const;
};

struct Job {
  std::string id;
  std::filesystem::path folder;  // the work folder
  std::mutex status_mutex;
  JobStatus status;
  std::atomic<std::uint32_t> thread_id{0};
  std::atomic<bool> cancel{false};
  // Set while the tracks are being moved into the library (status_mutex is not held meanwhile).
  bool adopting = false;
  // The drive the worker has open, so that a cancel can interrupt a read in progress.
  std::mutex drive_mutex;
  OpenDrive* drive = nullptr;
};

// The 44-byte header of a WAV file holding `data_bytes` of 16-bit stereo PCM at 44,100 Hz.
std::array<std::uint8_t, 44> wav_header(std::uint64_t data_bytes);

// "rip-<process id>-<nanoseconds since 1970>".
std::string make_job_id();

// Deletes a work folder with everything in it, only when its name begins with "rip-" and it is
// not a link. Failures are ignored.
void delete_work_folder(const std::filesystem::path& folder);

// The data folder's `cd-imports`, created with its parents.
Result<std::filesystem::path> imports_folder();

class CdJobTable {
 public:
  CdJobTable();
  // Cancels a running job and waits for its worker.
  ~CdJobTable();
  CdJobTable(const CdJobTable&) = delete;
  CdJobTable& operator=(const CdJobTable&) = delete;

  Result<std::string> start(const std::string& drive_id, const std::string& fingerprint, const std::string& format);
  Result<nlohmann::json> status(const std::string& job_id);
  Status cancel(const std::string& job_id);
  // The list of adopted audio entries.
  Result<nlohmann::json> adopt(const std::string& job_id, const std::string& cd_id, BreakableLock& audio_lock,
                               FileScope& scope);

  // Waits until no worker runs (tests, shutdown).
  void wait_idle();
  // Called after each track is moved during an adoption (tests slow the copy down with it).
  void set_adoption_step(std::function<void()> step) { adoptionStep_ = std::move(step); }

 private:
  struct Workers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<Job> find(const std::string& job_id);

  std::mutex mutex_;
  std::shared_ptr<Job> slot_;
  std::shared_ptr<Workers> workers_;
  std::function<void()> adoptionStep_;
};

// The worker's steps, run on the job's own thread.
void run_rip(const std::shared_ptr<Job>& job, const std::string& drive_id, const std::string& fingerprint,
             const std::string& format, const std::filesystem::path& encoder);

}  // namespace orbo::cd
