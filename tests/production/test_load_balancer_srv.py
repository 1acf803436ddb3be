"""A load-balanced cluster found the way users find theirs: mongodb+srv
names the load balancer, and its TXT record turns load balancing on. The
scripted load balancer (tests/scripted_cluster.py) speaks plain TCP, so the
string turns TLS off; it refuses the second batch once, as a cluster behind
it that is shutting down a node does."""

from conftest import write_respondents
from scripted_cluster import SHUTTING_DOWN, LoadBalancer, refuse_nth_insert

from .conftest import LOAD_BALANCER, PASSWORD_IN_URI, USER, ZONE, run_production


def test_a_batch_refused_behind_a_load_balancer_goes_again(tmp_path, dns, ports):
    rows = write_respondents(tmp_path, "faculty", 1234)
    uri = (
        f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@{LOAD_BALANCER}.{ZONE}/?tls=false"
        "&authMechanism=PLAIN&retryWrites=true&w=majority&appName=ZAD"
    )
    with LoadBalancer(script=refuse_nth_insert(2, SHUTTING_DOWN), port=ports[LOAD_BALANCER]) as lb:
        code, out, messages = run_production([], tmp_path, uri)
    assert (code, messages) == (0, [])
    assert out.splitlines()[-2:] == ["inserted 1234 faculty docs", "done"]
    inserts = lb.inserts()
    assert [len(w.ids) for w in inserts] == [500, 500, 500, 234]
    assert inserts[1].transaction is not None
    assert inserts[2].transaction == inserts[1].transaction
    assert sorted(lb.ledger.stored) == [int(r["SrNo"]) for r in rows]
    assert set(lb.ledger.stored.values()) == {1}
