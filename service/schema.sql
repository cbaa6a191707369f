-- ORBO account service: the tables, their row-level security and the user-ID rule.
--
-- Apply this file once to your own hosted project (its SQL editor, or psql connected as the project
-- owner). It relies on what such a project already has: the schema `auth` with `auth.users` and
-- `auth.uid()`, and the roles `anon` and `authenticated`. Running it again changes nothing.
--
-- Every row belongs to one signed-in person: row-level security lets a person read and write only
-- the rows whose `user_id` is their own `auth.uid()`. Nothing is granted to `anon`.

-- Items: one row per item ever synced. `data` is the item with its cover pictures embedded, or null
-- for a removed item (`deleted` true: a removal mark, kept for good). `updated_ms` is the item's
-- change time (for a removal: the removal time) in milliseconds since 1970.
create table if not exists public.cds (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null,
  data jsonb,
  deleted boolean not null default false,
  updated_ms bigint not null default 0,
  primary key (user_id, id)
);

-- Favorites, playlists, custom orders and settings: one document per person and its change time.
create table if not exists public.meta (
  user_id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
  data jsonb not null default '{}'::jsonb,
  updated_ms bigint not null default 0
);

-- The profile. `handle` is the public user ID (unique, whatever the letter case); the service keeps
-- `handle_changed_at` itself.
create table if not exists public.profiles (
  user_id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
  handle text,
  nickname text,
  avatar text,
  updated_ms bigint not null default 0,
  handle_changed_at timestamptz,
  constraint profiles_nickname_length check (nickname is null or char_length(nickname) <= 20),
  -- a round photo of 256 x 256 pixels as a JPEG data URL stays far below this
  constraint profiles_avatar_size check (avatar is null or octet_length(avatar) <= 400000)
);
-- An account set up before the column existed gets it here.
alter table public.profiles add column if not exists handle_changed_at timestamptz;
create unique index if not exists profiles_handle_unique on public.profiles (lower(handle));

-- A new user ID must be 6 to 20 ASCII letters, digits or "_" (one kept from before that rule stays
-- valid). It may change once in 30 days. A change too soon is refused with the message
-- "ZEM_HANDLE_COOLDOWN"; its details hold the time from which a change is allowed again.
create or replace function public.profiles_handle_rule() returns trigger
language plpgsql
set search_path = ''
as $$
declare
  next_at timestamptz;
begin
  if new.handle is not null and (tg_op = 'INSERT' or new.handle is distinct from old.handle)
     and new.handle !~ '^[A-Za-z0-9_]{6,20}$' then
    raise exception using
      errcode = '23514',
      message = 'new row for relation "profiles" violates check constraint "profiles_handle_rule"';
  end if;
  if tg_op = 'INSERT' then
    new.handle_changed_at := case when new.handle is null then null else now() end;
    return new;
  end if;
  if new.handle is distinct from old.handle then
    if old.handle is not null and old.handle_changed_at is not null then
      next_at := old.handle_changed_at + interval '30 days';
      if now() < next_at then
        raise exception using
          errcode = 'P0001',
          message = 'ZEM_HANDLE_COOLDOWN',
          detail = to_char(next_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
      end if;
    end if;
    new.handle_changed_at := now();
  else
    new.handle_changed_at := old.handle_changed_at;
  end if;
  return new;
end;
$$;

drop trigger if exists profiles_handle_rule on public.profiles;
create trigger profiles_handle_rule
  before insert or update on public.profiles
  for each row execute function public.profiles_handle_rule();

-- Row-level security: each person sees and writes their own rows only.
alter table public.cds enable row level security;
alter table public.meta enable row level security;
alter table public.profiles enable row level security;

drop policy if exists cds_own on public.cds;
create policy cds_own on public.cds for all to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

drop policy if exists meta_own on public.meta;
create policy meta_own on public.meta for all to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

drop policy if exists profiles_own on public.profiles;
create policy profiles_own on public.profiles for all to authenticated
  using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

revoke all on public.cds, public.meta, public.profiles from anon;
grant select, insert, update, delete on public.cds, public.meta, public.profiles to authenticated;
