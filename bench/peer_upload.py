#!/usr/bin/python3
"""A peer doing cmd_upload's job for students with pymongo, for comparison.

    peer_upload.py CSV URI

Reads the CSV with the csv module, builds the same documents (same fields,
same BSON types), drops zad.student, inserts unordered batches of 500 and
creates the status index.
"""
import csv
import datetime
import re
import sys

import pymongo

COLUMNS = [
    ("First Name", "firstName"), ("Last Name", "lastName"), ("Phone", "phone"),
    ("Email", "email"), ("Gender", "gender"), ("Current Level of Study", "levelOfStudy"),
    ("Field of Study", "fieldOfStudy"), ("Age Group", "ageGroup"),
    ("Nationality", "nationality"), ("Native State", "nativeState"),
    ("Funding Source", "fundingSource"), ("Accommodation Type", "accommodation"),
    ("Q19 Response (belonging)", "q19"), ("Q24 Response (academic)", "q24"),
    ("Q29 Response (recognition)", "q29"), ("Q34 Response (voice)", "q34"),
    ("Q39 Response (comms)", "q39"), ("Q44 Response (growth)", "q44"),
]
SERIAL = re.compile(r"[+-]?[0-9]+\Z")
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1


def serial_number(cell, ordinal):
    value = int(cell) if SERIAL.match(cell) else 0
    value = max(INT64_MIN, min(INT64_MAX, value))
    return value or ordinal


def main():
    csv_path, uri = sys.argv[1], sys.argv[2]
    with open(csv_path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    index = {name.strip(): i for i, name in enumerate(rows[0])}
    serial_at = index.get("SrNo")
    positions = [(field, index.get(header)) for header, field in COLUMNS]
    documents = []
    for ordinal, row in enumerate(rows[1:], start=1):
        serial = serial_number(row[serial_at].strip() if serial_at is not None else "", ordinal)
        document = {"_id": serial, "srNo": serial}
        for field, at in positions:
            document[field] = row[at].strip() if at is not None and at < len(row) else ""
        now = datetime.datetime.now(datetime.timezone.utc)
        document.update(status="pending", claimedBy="", claimedAt=None, doneAt=None,
                        attempts=0, error="",
                        updatedAt=now.replace(microsecond=now.microsecond // 1000 * 1000))
        documents.append(document)

    collection = pymongo.MongoClient(uri).zad.student
    collection.drop()
    for start in range(0, len(documents), 500):
        collection.insert_many(documents[start:start + 500], ordered=False)
    collection.create_index([("status", 1)])
    print(f"inserted {len(documents)} student docs")


if __name__ == "__main__":
    main()
