#!/usr/bin/env bash
# Prints the names of the end-to-end scripts: every script here but the shared helpers.
cd "$(dirname "$0")" || exit 1
for script in *.sh; do
  case "$script" in
    lib.sh | list.sh | all.sh | stress.sh) ;;
    *) echo "${script%.sh}" ;;
  esac
done
