"""A replica set found the way users find theirs: mongodb+srv names three
members through SRV records, and the TXT record adds replicaSet and
authSource. The scripted members (tests/scripted_cluster.py) speak plain
TCP, so the string turns TLS off; the primary steps down mid-upload."""

from conftest import write_respondents
from scripted_cluster import ReplicaSet, step_down_at_second_insert

from .conftest import PASSWORD_IN_URI, REPLICA_SET, REPLICA_SET_MEMBERS, USER, ZONE, run_production


def test_a_step_down_behind_an_srv_name_is_ridden_through(tmp_path, dns, ports):
    rows = write_respondents(tmp_path, "faculty", 1234)
    names = [f"{member}.{ZONE}:{ports[member]}" for member in REPLICA_SET_MEMBERS]
    uri = (
        f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@{REPLICA_SET}.{ZONE}/?tls=false"
        "&authMechanism=PLAIN&retryWrites=true&w=majority&appName=ZAD"
    )
    with ReplicaSet(
        ports=[ports[m] for m in REPLICA_SET_MEMBERS],
        names=names,
        primary=1,
        script=step_down_at_second_insert(2),
    ) as cluster:
        code, out, messages = run_production([], tmp_path, uri)
    assert (code, messages) == (0, [])
    assert out.splitlines()[-2:] == ["inserted 1234 faculty docs", "done"]
    inserts = cluster.inserts()
    assert [w.member for w in inserts] == [1, 1, 2, 2]
    assert inserts[2].transaction == inserts[1].transaction
    assert inserts[2].arrived - inserts[1].arrived >= 2
    assert sorted(cluster.ledger.stored) == [int(r["SrNo"]) for r in rows]
    assert set(cluster.ledger.stored.values()) == {1}
