/*
 * Puts the system and image backends behind one drive type. Listing joins their ids, and
 * OpenDrive::open picks the backend that claims an id, requires it in that backend's current list
 * and opens its device. The OpenDrive then forwards TOC reads, media checks, the tray lock and raw
 * reads to the device, turning failures into drive codes. The two free entry points run their work
 * on a thread of their own and wait for it.
 */
#include "cd/drive.h"

#include <exception>
#include <future>
#include <thread>

#include "cd/codes.h"

namespace orbo::cd {

std::vector<std::string> list_drives() {
  auto ids = system_backend().list();
  for (auto& id : image_backend().list()) ids.push_back(std::move(id));
  return ids;
}

Result<std::unique_ptr<OpenDrive>> OpenDrive::open(const std::string& id) {
  CdBackend* backend = nullptr;
  if (system_backend().owns_id(id)) backend = &system_backend();
  else if (image_backend().owns_id(id)) backend = &image_backend();
  if (!backend) return err(kMissing);
  bool listed = false;
  // A well-formed id is not enough: a drive missing from the current list gives kMissing.
  for (const auto& d : backend->list()) listed = listed || d == id;
  if (!listed) return err(kMissing);
  auto dev = backend->open(id);
  if (!dev) return err(kAccess);
  return std::make_unique<OpenDrive>(id, std::move(dev));
}

OpenDrive::OpenDrive(std::string id, std::unique_ptr<CdDevice> dev) : id_(std::move(id)), dev_(std::move(dev)) {}

OpenDrive::~OpenDrive() {
  // Releases only a lock this object took, since lock_tray sets the flag only when the request
  // succeeded.
  if (tray_locked_) dev_->media_removal(false);
}

Result<DiscLayout> OpenDrive::read_layout() {
  TocBuffer toc{};
  auto got = dev_->read_toc(toc);
  // A drive that yields no TOC is reported as empty.
  if (!got) return err(kEmpty);
  return parse_toc(toc, *got, id_);
}

Result<MediaState> OpenDrive::media_check() {
  VerifyReply r = dev_->check_verify();
  // A counter counts only when the reply carried 4 bytes. If the check itself fails, a readable
  // layout means media without a counter, and an unreadable one passes on the layout's failure.
  if (r.ok) return MediaState{r.bytes == 4, r.bytes == 4 ? r.count : 0};
  auto layout = read_layout();
  if (!layout) return std::move(layout).failure();
  return MediaState{};
}

void OpenDrive::lock_tray() {
  if (dev_->media_removal(true)) tray_locked_ = true;
}

Result<std::size_t> OpenDrive::raw_read(std::uint32_t start, std::uint32_t count, std::uint8_t* out) {
  auto got = dev_->raw_read(start, count, out);
  if (!got) return err(kRead);
  return *got;
}

namespace {
template <typename T, typename F>
Result<T> run_blocking(F work) {
  std::packaged_task<Result<T>()> task(std::move(work));
  auto fut = task.get_future();
  try {
    // Joined at once, so the caller blocks. A thread that cannot be created, or an exception
    // rethrown by fut.get(), becomes kRead.
    std::thread(std::move(task)).join();
    return fut.get();
  } catch (...) {
    return err(kRead);
  }
}
}  // namespace

Result<std::vector<std::string>> list_cd_drives() {
  return run_blocking<std::vector<std::string>>([] { return Result<std::vector<std::string>>(list_drives()); });
}

Result<DiscLayout> read_cd_disc(const std::string& drive_id) {
  return run_blocking<DiscLayout>([drive_id]() -> Result<DiscLayout> {
    auto drive = OpenDrive::open(drive_id);
    if (!drive) return std::move(drive).failure();
    return (*drive)->read_layout();  // the drive closes as it goes out of scope
  });
}

}  // namespace orbo::cd
