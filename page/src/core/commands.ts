// The host's commands: one map from each command name to its arguments and its answer. Every area
// calls them through `host(name, args)` (data/host.ts), so a wrong name or argument is a type error.
import type { DocChange } from './change';
import type { AudioEntry, CollectionDoc } from './doc';

export interface BackupEntry {
  name: string;
  date: string;
  kind: string;
  cds: number;
}

type None = Record<string, never>;

export interface HostCommands {
  load_data: { args: None; answer: unknown };
  save_data: { args: { data: CollectionDoc }; answer: null };
  // A change to the document the host last read or wrote; `base` is the revision of the last change
  // saved, or null. Fails with "collection_changed" when the file is not that document.
  save_changes: { args: DocChange & { base: string | null }; answer: { revision: string } };
  // Makes the host ready for the first change of the document it last read or wrote.
  prepare_changes: { args: None; answer: null };
  list_backups: { args: None; answer: BackupEntry[] };
  read_backup: { args: { name: string }; answer: unknown };
  recover_collection: { args: { backup: string | null }; answer: null };
  open_releases: { args: None; answer: null };
  covers_root_dir: { args: None; answer: string };
  save_cover: { args: { data: string }; answer: string };
  cover_data: { args: { file: string }; answer: string };
  tidy_covers: { args: None; answer: number };
  fetch_cover: { args: { url: string }; answer: ArrayBuffer };
  choose_audio_location: { args: None; answer: string | null };
  audio_root_dir: { args: None; answer: string };
  add_audio: { args: { cdId: string }; answer: AudioEntry[] };
  add_audio_folder: { args: { cdId: string }; answer: AudioEntry[] };
  audio_present: { args: { files: string[] }; answer: boolean[] };
  remove_audio: { args: { files: string[] }; answer: null };
  remove_cd_audio: { args: { cdId: string }; answer: null };
  list_cd_drives: { args: None; answer: string[] };
  read_cd_disc: { args: { driveId: string }; answer: Record<string, unknown> };
  start_cd_import: { args: { driveId: string; fingerprint: string; format: string }; answer: string };
  cd_import_status: { args: { jobId: string }; answer: Record<string, unknown> };
  cancel_cd_import: { args: { jobId: string }; answer: null };
  adopt_cd_import: { args: { jobId: string; cdId: string }; answer: AudioEntry[] };
  // The desktop's secret store (the account session); fails when no secret service runs.
  secret_get: { args: { name: string }; answer: string | null };
  secret_set: { args: { name: string; value: string | null }; answer: null };
  // Asks where to save an export (`name`: "orbo-collection.json" or ".csv") and writes `data`
  // there safely; the path written, or null when the person cancelled.
  save_export: { args: { name: string; data: string }; answer: string | null };
  // The Discogs token of this computer ("" for none), kept outside the collection.
  discogs_token: { args: None; answer: string };
  set_discogs_token: { args: { token: string }; answer: null };
}

export type CommandName = keyof HostCommands;
export type ArgsOf<N extends CommandName> = HostCommands[N]['args'];
export type AnswerOf<N extends CommandName> = HostCommands[N]['answer'];
// The argument object may be left out for commands that take none.
export type ArgList<N extends CommandName> = ArgsOf<N> extends None ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

// Answers a command (the shell, serve mode, or the browser-local stand-in).
export type Transport = <N extends CommandName>(name: N, args: ArgsOf<N>) => Promise<AnswerOf<N>>;
