// list_cd_drives, read_cd_disc, start_cd_import, cd_import_status, cancel_cd_import, adopt_cd_import
#include "cd/drive.h"
#include "cd/rip_job.h"
#include "commands/app_context.h"
#include "commands/command_table.h"

namespace orbo {

void register_cd_commands(CommandTable& t) {
  // The drive ids are answered as a JSON array.
  t.add({"list_cd_drives", {}, [](const json&, AppContext&) {
           auto ids = cd::list_cd_drives();
           return ids ? Reply::of(json(*ids)) : Reply::fail(std::move(ids).failure());
         }});
  t.add({"read_cd_disc", {{"driveId", argtype::String}}, [](const json& a, AppContext&) {
           // Reads the disc layout in to_json's shape without starting a job.
           auto layout = cd::read_cd_disc(a.at("driveId").get<std::string>());
           return layout ? Reply::of(layout->to_json()) : Reply::fail(std::move(layout).failure());
         }});
  t.add({"start_cd_import",
         {{"driveId", argtype::String}, {"fingerprint", argtype::String}, {"format", argtype::String}},
         [](const json& a, AppContext& ctx) {
           // The job table receives the fingerprint and format exactly as sent, and the reply is
           // the new job's id.
           auto id = ctx.cd_jobs.start(a.at("driveId").get<std::string>(), a.at("fingerprint").get<std::string>(),
                                       a.at("format").get<std::string>());
           return id ? Reply::of(*id) : Reply::fail(std::move(id).failure());
         }});
  t.add({"cd_import_status", {{"jobId", argtype::String}}, [](const json& a, AppContext& ctx) {
           // The job's status JSON is answered for polling. A failure, such as an unknown id,
           // passes through.
           auto s = ctx.cd_jobs.status(a.at("jobId").get<std::string>());
           return s ? Reply::of(*s) : Reply::fail(std::move(s).failure());
         }});
  t.add({"cancel_cd_import", {{"jobId", argtype::String}}, [](const json& a, AppContext& ctx) {
           // A successful cancel answers nothing.
           auto s = ctx.cd_jobs.cancel(a.at("jobId").get<std::string>());
           return s ? Reply::none() : Reply::fail(std::move(s).failure());
         }});
  t.add({"adopt_cd_import", {{"jobId", argtype::String}, {"cdId", argtype::String}}, [](const json& a, AppContext& ctx) {
           // Passes the shared audio_lock and file_scope, so moving the ripped tracks into the
           // library takes the same lock as every other write to the audio library. Answers the
           // adopted entries.
           auto entries = ctx.cd_jobs.adopt(a.at("jobId").get<std::string>(), a.at("cdId").get<std::string>(),
                                            ctx.audio_lock, ctx.file_scope);
           return entries ? Reply::of(*entries) : Reply::fail(std::move(entries).failure());
         }});
}

}  // namespace orbo
