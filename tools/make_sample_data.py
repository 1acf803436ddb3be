#!/usr/bin/python3
"""Writes sample input files for cmd_upload into a folder.

    tools/make_sample_data.py DIR [--faculty N] [--student N] [--seed S]

DIR gets faculty_needed.csv, student_needed.csv (survey-export layout, CRLF
line ends, some quoted cells) and student_answer_pool.json. The same seed
gives the same files.
"""
import argparse
import csv
import json
import os
import random

FACULTY_HEADERS = [
    "SrNo", "First Name", "Last Name", "Phone", "Email", "Gender", "Employment Type",
    "Teaching Experience (years)", "Years at Institution", "Native State",
    "Q15 Response (belonging practice)", "Q20 Response (workload improvement)",
    "Q25 Response (recognition improvement)", "Q30 Response (voice improvement)",
    "Q35 Response (comms improvement)", "Q40 Response (growth initiative)",
]
STUDENT_HEADERS = [
    "SrNo", "First Name", "Last Name", "Phone", "Email", "Gender", "Current Level of Study",
    "Field of Study", "Age Group", "Nationality", "Native State", "Funding Source",
    "Accommodation Type", "Q19 Response (belonging)", "Q24 Response (academic)",
    "Q29 Response (recognition)", "Q34 Response (voice)", "Q39 Response (comms)",
    "Q44 Response (growth)",
]
FIRST = ["Asha", "Ravi", "Meera", "Arjun", "Divya", "Kiran", "Nisha", "Vikram", "Leela", "Sanjay"]
LAST = ["Rao", "Iyer", "Nair", "Sharma", "Gupta", "Menon", "Reddy", "Das", "Pillai", "Joshi"]
STATES = ["Kerala", "Karnataka", "Tamil Nadu", "Maharashtra", "Punjab", "Assam", "Goa"]
ANSWERS = [
    "More mentoring, please.", "Regular town halls with the dean",
    "A clearer workload policy", "Peer recognition, monthly", "\"Open door\" hours",
    "A shared department calendar", "Nothing to add", "Smaller classes in the first year",
]


def person(rng, serial):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    return [str(serial), first, last, f"+91 9{rng.randrange(10**8, 10**9)}",
            f"{first.lower()}.{last.lower()}{serial}@example.edu", rng.choice(["F", "M", "X"])]


def faculty_row(rng, serial):
    return person(rng, serial) + [
        rng.choice(["Permanent", "Contract", "Visiting"]), str(rng.randrange(1, 35)),
        str(rng.randrange(1, 20)), rng.choice(STATES)] + [rng.choice(ANSWERS) for _ in range(6)]


def student_row(rng, serial):
    return person(rng, serial) + [
        rng.choice(["UG", "PG", "PhD"]), rng.choice(["Physics", "History", "Design", "Law"]),
        rng.choice(["18-21", "22-25", "26+"]), rng.choice(["Indian", "Nepali", "Kenyan"]),
        rng.choice(STATES), rng.choice(["Self", "Scholarship", "Loan"]),
        rng.choice(["Hostel", "Day scholar", "Rented"])] + [rng.choice(ANSWERS) for _ in range(6)]


def write_csv(path, headers, make_row, count, rng):
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f, lineterminator="\r\n")
        writer.writerow(headers)
        for serial in range(1, count + 1):
            writer.writerow(make_row(rng, serial))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--faculty", type=int, default=1234)
    parser.add_argument("--student", type=int, default=2345)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    rng = random.Random(args.seed)
    write_csv(os.path.join(args.dir, "faculty_needed.csv"), FACULTY_HEADERS, faculty_row,
              args.faculty, rng)
    write_csv(os.path.join(args.dir, "student_needed.csv"), STUDENT_HEADERS, student_row,
              args.student, rng)
    pool = {f"q{n}": rng.sample(ANSWERS, 4) for n in (19, 24, 29, 34, 39, 44)}
    with open(os.path.join(args.dir, "student_answer_pool.json"), "w", encoding="utf-8") as f:
        json.dump(pool, f, indent=2, ensure_ascii=False)


if __name__ == "__main__":
    main()
