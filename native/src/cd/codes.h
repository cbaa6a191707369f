/*
 * Error codes for drive and rip failures, one constant per case, all with the "drive_" prefix. The
 * page matches these exact strings, so changing one breaks its mapping, and a new case needs a new
 * constant and a matching message on the page.
 */
#pragma once
// The short "drive_" codes the page maps to its own messages.
namespace orbo::cd {

inline constexpr const char* kMissing = "drive_missing";
inline constexpr const char* kAccess = "drive_access";
inline constexpr const char* kEmpty = "drive_empty";
inline constexpr const char* kDisc = "drive_disc";
inline constexpr const char* kData = "drive_data";
inline constexpr const char* kDiscFeature = "drive_disc_feature";
inline constexpr const char* kRead = "drive_read";
inline constexpr const char* kBusy = "drive_busy";
inline constexpr const char* kWrite = "drive_write";
inline constexpr const char* kEncoder = "drive_encoder";
inline constexpr const char* kSpace = "drive_space";
inline constexpr const char* kChanged = "drive_changed";
inline constexpr const char* kCancelled = "drive_cancelled";
inline constexpr const char* kJob = "drive_job";

}  // namespace orbo::cd
