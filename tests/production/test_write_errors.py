"""The text of an insert the server refuses in part, against a scripted server
(mockupdb on plain mongodb://127.0.0.1, no TLS) whose replies we write here:
a write concern error, rejected records with and without details, and a list
long enough to be cut."""

import base64
import datetime
import re
import threading

import pytest
from bson import Binary
from bson.int64 import Int64
from mockupdb import MockupDB

from conftest import write_respondents

from .conftest import APP_NAME, PASSWORD, PASSWORD_IN_URI, USER, run_production

HELLO = {
    "ismaster": True,
    "minWireVersion": 0,
    "maxWireVersion": 13,
    "maxBsonObjectSize": 16 * 1024 * 1024,
    "maxMessageSizeBytes": 48_000_000,
    "maxWriteBatchSize": 100_000,
}

# As a replica set reports it; its errInfo is no part of the text.
WRITE_CONCERN_FAILED = {
    "code": 64,
    "codeName": "WriteConcernFailed",
    "errmsg": "waiting for replication timed out",
    "errInfo": {"wtimeout": True},
}


# What a run adds to a batch refused for keys held already in a collection
# it emptied itself: its own keys are unique, so they are another client's.
ANOTHER_CLIENT = (
    "; another client loaded zad.faculty during this run: run again when no other load of it "
    "is running"
)
COLLECTION_UUID = Binary(bytes(range(16)), 4)


class ScriptedServer:
    """Takes any PLAIN login, answers drop, create, createIndexes and the
    like with ok, and the n-th insert with insert_replies[n] (ok for all of
    its records when the list has run out). It answers the run's reads of
    its collection as one collection of one UUID that holds the records the
    inserts' replies count."""

    def __init__(self, insert_replies):
        self.insert_replies = list(insert_replies)
        self.hellos = []
        self.logins = []
        self.commands = []
        self.inserts = []
        self.held = 0
        self.lock = threading.Lock()
        self.server = MockupDB(auto_ismaster=HELLO, verbose=False)
        # Checked before the built-in hello answer.
        self.server.autoresponds(self.respond)

    def respond(self, request):
        name = request.command_name
        with self.lock:
            if name.lower() in ("ismaster", "hello"):
                self.hellos.append(request.doc)
                return False
            self.commands.append(name)
            if name == "saslStart":
                self.logins.append((request.doc["mechanism"], request.doc["payload"]))
                return request.reply({"ok": 1, "done": True, "conversationId": 1, "payload": b""})
            if name == "insert":
                documents = request.doc["documents"]
                self.inserts.append(request.doc)
                index = len(self.inserts) - 1
                if index < len(self.insert_replies):
                    reply = dict(self.insert_replies[index])
                    reply.setdefault("ok", 1)
                    reply.setdefault("n", len(documents) - len(reply.get("writeErrors", [])))
                    self.held += reply["n"]
                    return request.reply(reply)
                self.held += len(documents)
                return request.reply({"ok": 1, "n": len(documents)})
            if name == "drop":
                self.held = 0
            if name in ("drop", "create", "createIndexes", "ping", "endSessions", "killCursors"):
                return request.ok()
            if name == "listCollections":
                entry = {"name": "faculty", "type": "collection", "info": {"uuid": COLLECTION_UUID}}
                return request.reply({"ok": 1, "cursor": {"id": 0, "ns": "zad.$cmd", "firstBatch": [entry]}})
            if name == "aggregate":
                collstats = "$collStats" in (request.doc.get("pipeline") or [{}])[0]
                entry = {"count": self.held} if collstats else {"_id": 1, "n": self.held}
                return request.reply({"ok": 1, "cursor": {"id": 0, "ns": "zad.faculty", "firstBatch": [entry]}})
        return request.command_err(errmsg=f"not scripted: {name}")

    def uri(self):
        # PLAIN sends the password as it is, so that the server sees it,
        # and the tool has a password to keep out of its output.
        return (
            f"mongodb://{USER}:{PASSWORD_IN_URI}@127.0.0.1:{self.port}/?authMechanism=PLAIN"
            "&authSource=$external&retryWrites=true&w=majority&appName=ZAD"
            "&serverSelectionTimeoutMS=2000"
        )

    def __enter__(self):
        self.port = self.server.run()
        return self

    def __exit__(self, *exc):
        self.server.stop()


def run_against(tmp_path, rows, insert_replies):
    write_respondents(tmp_path, "faculty", rows)
    with ScriptedServer(insert_replies) as server:
        result = run_production([], tmp_path, server.uri())
    return result, server


def write_error(index, errmsg, info=None, code=121):
    error = {"index": index, "code": code, "errmsg": errmsg}
    if info is not None:
        error["errInfo"] = info
    return error


SCHEMA_INFO = {
    "failingDocumentId": 4,
    "details": {
        "operatorName": "$jsonSchema",
        "schemaRulesNotSatisfied": [
            {"operatorName": "required", "specifiedAs": {"required": ["email"]}, "missingProperties": ["email"]}
        ],
    },
}
SCHEMA_INFO_TEXT = (
    '{ "failingDocumentId" : 4, "details" : { "operatorName" : "$jsonSchema", '
    '"schemaRulesNotSatisfied" : [ { "operatorName" : "required", "specifiedAs" : '
    '{ "required" : [ "email" ] }, "missingProperties" : [ "email" ] } ] } }'
)
TYPED_INFO = {
    "at": datetime.datetime(2024, 3, 1, 10, 22),
    "n": Int64(5),
    "ratio": 1.5,
    "retry": False,
    "note": None,
    "text": 'say "hi"\n',
}
TYPED_INFO_TEXT = (
    '{ "at" : { "$date" : "2024-03-01T10:22:00Z" }, "n" : 5, "ratio" : 1.5, '
    '"retry" : false, "note" : null, "text" : "say \\"hi\\"\\n" }'
)
DUPLICATE = "E11000 duplicate key error collection: zad.faculty index: _id_ dup key: { _id: 8 }"


class TestShortLists:
    @pytest.mark.parametrize(
        "reply, text",
        [
            (
                {
                    "writeConcernError": WRITE_CONCERN_FAILED,
                    "writeErrors": [
                        write_error(3, "Document failed validation", SCHEMA_INFO),
                        write_error(7, DUPLICATE, code=11000),
                        write_error(9, "bad value", TYPED_INFO, code=2),
                    ],
                },
                "bulk write exception: write concern error: (WriteConcernFailed) waiting for "
                "replication timed out, write errors: [Document failed validation: "
                f"{SCHEMA_INFO_TEXT}, {DUPLICATE}, bad value: {TYPED_INFO_TEXT}]{ANOTHER_CLIENT}",
            ),
            (
                {"writeConcernError": {"code": 100, "errmsg": "no replication has been enabled"}},
                "bulk write exception: write concern error: no replication has been enabled",
            ),
            (
                {"writeConcernError": WRITE_CONCERN_FAILED},
                "bulk write exception: write concern error: (WriteConcernFailed) waiting for "
                "replication timed out",
            ),
            (
                {"writeErrors": [write_error(0, DUPLICATE, code=11000)]},
                f"bulk write exception: write errors: [{DUPLICATE}]{ANOTHER_CLIENT}",
            ),
            (
                {"writeErrors": [write_error(1, "Document failed validation", {})]},
                "bulk write exception: write errors: [Document failed validation: { }]",
            ),
        ],
        ids=["concern and errors", "concern without name", "concern only", "one error", "empty details"],
    )
    def test_refused_first_batch(self, tmp_path, reply, text):
        (code, out, messages), server = run_against(tmp_path, 10, [reply])
        assert (code, out) == (1, "")
        assert messages == [f"insert batch 0-10: {text}"]
        assert server.commands == ["saslStart", "drop", "create", "listCollections", "insert"]
        assert server.hellos
        for hello in server.hellos:
            assert hello["client"]["application"]["name"] == APP_NAME
        assert [(mechanism, base64.b64decode(payload)) for mechanism, payload in server.logins] == [
            ("PLAIN", f"\0{USER}\0{PASSWORD}".encode())
        ]

    def test_refused_later_batch(self, tmp_path):
        reply = {"writeErrors": [write_error(199, DUPLICATE, code=11000)]}
        (code, out, messages), server = run_against(tmp_path, 700, [{}, reply])
        assert (code, out) == (1, "  inserted 1..500\n")
        assert messages == [
            f"insert batch 500-700: bulk write exception: write errors: [{DUPLICATE}]{ANOTHER_CLIENT}"
        ]
        assert server.commands == ["saslStart", "drop", "create", "listCollections", "insert", "insert"]
        assert [len(insert["documents"]) for insert in server.inserts] == [500, 200]
        assert [insert["ordered"] for insert in server.inserts] == [False, False]
        assert [doc["_id"] for doc in server.inserts[1]["documents"]] == list(range(501, 701))

    def test_password_in_server_text_is_hidden(self, tmp_path):
        # A server that quotes a record holding the password, in both forms.
        reply = {
            "writeErrors": [
                write_error(2, f'dup key: {{ note: "{PASSWORD}" }}', {"note": PASSWORD_IN_URI}, code=11000)
            ]
        }
        (code, out, messages), _ = run_against(tmp_path, 10, [reply])
        assert (code, out) == (1, "")
        assert len(messages) == 1
        shown = re.fullmatch(
            r'insert batch 0-10: bulk write exception: write errors: \[dup key: \{ note: "(.+)" \}: '
            r'\{ "note" : "(.+)" \}\]' + re.escape(ANOTHER_CLIENT),
            messages[0],
        )
        assert shown, messages[0]


def message(number, length):
    """An error message of exactly length bytes, with two-byte characters in it."""
    head = f"error {number:02d}: café refusé "
    text = head + "x" * (length - len(head.encode()))
    assert len(text.encode()) == length
    return text


class TestLongLists:
    """The list text is cut once it has grown past 2000 bytes: the next
    message is replaced by the count of those left out."""

    @pytest.mark.parametrize(
        "first_length, shown",
        [
            # With the ", " before it, message 20 would start at byte 2000:
            # not past the limit, so it is shown, and message 21 is not.
            (97, 21),
            # One byte more, and message 20 is the first left out.
            (98, 20),
        ],
    )
    def test_list_cut_past_2000_bytes(self, tmp_path, first_length, shown):
        messages_sent = [message(0, first_length)] + [message(n, 98) for n in range(1, 35)]
        reply = {"writeErrors": [write_error(n, text) for n, text in enumerate(messages_sent)]}
        (code, out, messages), _ = run_against(tmp_path, 40, [reply])
        listed = ", ".join(messages_sent[:shown]) + f", +{35 - shown} more errors..."
        assert (code, out) == (1, "")
        assert messages == [f"insert batch 0-40: bulk write exception: write errors: [{listed}]"]

    def test_long_list_with_details_and_write_concern_error(self, tmp_path):
        errors = []
        shown = []
        for n in range(32):
            text = message(n, 60 + n)
            if n % 2:
                errors.append(write_error(n, text))
                shown.append(text)
            else:
                errors.append(write_error(n, text, {"failingDocumentId": n + 1, "reason": "é" * 3}))
                shown.append(f'{text}: {{ "failingDocumentId" : {n + 1}, "reason" : "ééé" }}')
        reply = {"writeConcernError": WRITE_CONCERN_FAILED, "writeErrors": errors}
        (code, out, messages), _ = run_against(tmp_path, 40, [reply])

        listed = "["
        for n, text in enumerate(shown):
            if n:
                listed += ", "
            if len(listed.encode()) > 2000:
                listed += f"+{len(shown) - n} more errors..."
                break
            listed += text
        listed += "]"
        assert listed.endswith(" more errors...]")
        assert (code, out) == (1, "")
        assert messages == [
            "insert batch 0-40: bulk write exception: write concern error: (WriteConcernFailed) "
            f"waiting for replication timed out, write errors: {listed}"
        ]
