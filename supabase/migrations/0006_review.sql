-- Spaced review: the memory state of every item in review, and a log of its reviews.
-- Additive, and applying it again changes nothing. Apply it after 0001_quillmark.sql.

-- An item is in review while stability, difficulty and next_review_date are set (interval_days
-- and next_review_date come from the first schema); taking it out clears them and the counts.
alter table public.roadmap_items
  add column if not exists stability double precision check (stability > 0),
  add column if not exists difficulty double precision check (difficulty between 1 and 10),
  add column if not exists review_count integer not null default 0 check (review_count >= 0),
  add column if not exists lapse_count integer not null default 0 check (lapse_count >= 0),
  add column if not exists last_reviewed_at timestamptz;

-- One row per review. The program names each review with a key of its own, so that a review
-- sent again after a lost answer (or from the offline queue) is stored once; rows written by
-- other means get a fresh key.
create table if not exists public.review_log (
  id bigint generated always as identity primary key,
  item_id bigint not null references public.roadmap_items (id) on delete cascade,
  client_key uuid not null default gen_random_uuid(),
  reviewed_at timestamptz not null default now(),
  grade smallint not null check (grade between 1 and 4),
  elapsed_days integer not null check (elapsed_days >= 0),
  scheduled_days integer not null check (scheduled_days between 1 and 36500),
  stability double precision not null check (stability > 0),
  difficulty double precision not null check (difficulty between 1 and 10),
  created_at timestamptz not null default now(),
  constraint review_log_client_key_key unique (client_key)
);

create index if not exists review_log_item_reviewed_idx on public.review_log (item_id, reviewed_at);

-- Only the database chooses ids; and none of what a project grants new tables by default
-- beyond reading and writing rows (no truncate, references, trigger or sequence update).
alter table public.review_log alter column id set generated always;
alter table public.review_log enable row level security;
revoke all on table public.review_log from anon, authenticated;
grant select, insert, update, delete on table public.review_log to authenticated;
grant all on table public.review_log to service_role;
revoke all on sequence public.review_log_id_seq from anon, authenticated;
grant usage, select on sequence public.review_log_id_seq to authenticated, service_role;

-- Row-level security as for progress: only under an own item.
drop policy if exists review_log_select on public.review_log;
create policy review_log_select on public.review_log for select to authenticated
  using (item_id = any ((select public.own_item_ids())::bigint[]));
drop policy if exists review_log_insert on public.review_log;
create policy review_log_insert on public.review_log for insert to authenticated
  with check (public.owns_item(item_id));
drop policy if exists review_log_update on public.review_log;
create policy review_log_update on public.review_log for update to authenticated
  using (item_id = any ((select public.own_item_ids())::bigint[]))
  with check (item_id = any ((select public.own_item_ids())::bigint[]));
drop policy if exists review_log_delete on public.review_log;
create policy review_log_delete on public.review_log for delete to authenticated
  using (item_id = any ((select public.own_item_ids())::bigint[]));
