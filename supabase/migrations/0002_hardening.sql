-- Hardening of the schema made by 0001: ids only the database chooses, no rights beyond what
-- the API needs, and row rules that an index can serve. Apply it after 0001 (SQL editor or
-- `psql -f`); applying it again changes nothing, and the data stays as it is.

-- Ids ---------------------------------------------------------------------------------------
-- An id chosen by a client (an insert just ahead of the shared sequence, or an update of an
-- own row's id) would make every other user's next insert fail on the duplicate. Only the
-- database picks ids; the sequences go on from where they are.

do $$
declare
  t text;
begin
  foreach t in array array['topics', 'roadmap_items', 'daily_schedules', 'reminder_settings',
                           'progress', 'comprehension_tasks', 'sync_history', 'dismissed_tips']
  loop
    execute format('alter table public.%I alter column id set generated always', t);
  end loop;
end
$$;

-- Privileges --------------------------------------------------------------------------------
-- A hosted project grants everything on new tables and sequences to the API roles by default.
-- Nobody needs to empty a table, hang triggers or foreign keys on it, or move a sequence.

do $$
declare
  t text;
begin
  foreach t in array array['topics', 'roadmap_items', 'daily_schedules', 'reminder_settings',
                           'progress', 'comprehension_tasks', 'users', 'sync_history', 'dismissed_tips']
  loop
    execute format('revoke truncate, references, trigger on table public.%I from anon, authenticated', t);
  end loop;
end
$$;
revoke update on all sequences in schema public from anon, authenticated;

-- The sync log is written once per sync and never changed.
revoke update, delete on table public.sync_history from anon, authenticated;
drop policy if exists sync_history_update on public.sync_history;
drop policy if exists sync_history_delete on public.sync_history;

-- Row rules an index can serve --------------------------------------------------------------
-- A read of items or schedules that names no topic compares the indexed topic_id with the ids
-- of the caller's topics, gathered once per statement, instead of walking every user's rows.

create or replace function public.own_topic_ids() returns bigint[]
language sql stable security definer set search_path = ''
as $$
  select coalesce(array_agg(t.id), '{}')
  from public.topics t
  where t.user_id = auth.uid() and not t.is_curated
$$;

create or replace function public.readable_topic_ids() returns bigint[]
language sql stable security definer set search_path = ''
as $$
  select coalesce(array_agg(t.id), '{}')
  from public.topics t
  where t.user_id = auth.uid() or t.is_curated
$$;

revoke all on function public.own_topic_ids(), public.readable_topic_ids() from public, anon;
grant execute on function public.own_topic_ids(), public.readable_topic_ids()
  to authenticated, service_role;

drop policy if exists roadmap_items_select on public.roadmap_items;
create policy roadmap_items_select on public.roadmap_items for select to authenticated
  using (topic_id = any ((select public.readable_topic_ids())::bigint[]));

-- Update and delete repeat the select rule, which applies to them anyway.
drop policy if exists daily_schedules_select on public.daily_schedules;
create policy daily_schedules_select on public.daily_schedules for select to authenticated
  using (topic_id = any ((select public.own_topic_ids())::bigint[]));
drop policy if exists daily_schedules_update on public.daily_schedules;
create policy daily_schedules_update on public.daily_schedules for update to authenticated
  using (topic_id = any ((select public.own_topic_ids())::bigint[]))
  with check (topic_id = any ((select public.own_topic_ids())::bigint[]));
drop policy if exists daily_schedules_delete on public.daily_schedules;
create policy daily_schedules_delete on public.daily_schedules for delete to authenticated
  using (topic_id = any ((select public.own_topic_ids())::bigint[]));
