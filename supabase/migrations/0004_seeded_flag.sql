-- Whether an account has been given the starter topic, so that it is given once and never
-- again, whatever the user later renames or deletes. Accounts that exist when this is first
-- applied were given it at their sign-ins already and start as seeded; accounts created later
-- start without. Applying it again changes nothing.
alter table public.users add column if not exists starter_seeded boolean not null default true;
alter table public.users alter column starter_seeded set default false;
