#!/usr/bin/env bash
# The main job end to end on this machine: installs what is missing, builds,
# starts a throwaway local database server, writes sample input files into
# demo-data/, loads faculty and then students (with the answer pool), shows
# what the database now holds, and stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

. scripts/internal/common.sh
trap_failures
setup_and_build

start_local_server "$(mktemp -d)"

rm -rf demo-data
/usr/bin/python3 tools/make_sample_data.py demo-data
tool=$repo/build/cmd_upload
cd demo-data
echo "\$ cmd_upload -type faculty"
MONGODB_URI=$uri "$tool" -type faculty
echo "\$ cmd_upload -type student"
MONGODB_URI=$uri "$tool" -type student

echo "What the database holds now:"
/usr/bin/python3 - "$uri" <<'PY'
import sys
import pymongo
db = pymongo.MongoClient(sys.argv[1]).zad
for name in ("faculty", "student", "student_answer_pool"):
    indexes = sorted(ix["name"] for ix in db[name].list_indexes())
    print(f"  zad.{name}: {db[name].count_documents({})} documents, indexes {indexes}")
first = db.faculty.find_one({"_id": 1})
print("  first faculty record:", {k: first[k] for k in ("_id", "firstName", "status", "attempts", "updatedAt")})
PY
