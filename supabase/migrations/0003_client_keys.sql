-- Client keys: the program names every row it creates with a key of its own, so that a create
-- sent again after its answer was lost (or replayed after an outage) finds the row it already
-- made instead of making a second one. Rows made before, and rows made elsewhere, have none.
-- Additive; applying it again changes nothing.

alter table public.topics add column if not exists client_key uuid unique;
alter table public.roadmap_items add column if not exists client_key uuid unique;
alter table public.comprehension_tasks add column if not exists client_key uuid unique;
alter table public.progress add column if not exists client_key uuid unique;
