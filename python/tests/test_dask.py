"""Many files on many processes: a folder of short files through Dask's distributed scheduler
(a LocalCluster of two worker processes here; the same code takes a scheduler's address), each
output equal to the program's."""
import numpy as np
import pytest
import soundfile

import zelmar
from conftest import run_program

distributed = pytest.importorskip("distributed")
dask = pytest.importorskip("dask")


def process_one(paths):
    """What a worker runs: one file, processed by the module, the output's name returned."""
    import zelmar as worker_zelmar  # imported in the worker process
    source, target = paths
    worker_zelmar.process_file(source, target, preset="ZedeRU")
    return target


def test_a_folder_through_a_local_cluster_matches_the_program(tmp_path):
    folder = tmp_path / "music"
    folder.mkdir()
    rng = np.random.default_rng(7)
    for i in range(6):
        rate = (44100, 48000, 22050)[i % 3]
        sound = (rng.standard_normal((rate * 2, 2)) * 0.1).astype(np.float32)
        subtype = "PCM_16" if rate == 44100 else "FLOAT"
        soundfile.write(folder / f"take{i}.wav", sound, rate, subtype=subtype)
    jobs = [(str(path), str(tmp_path / f"{path.stem}-dask.flac")) for path in sorted(folder.glob("*.wav"))]

    # Worker processes start slowly on a loaded machine: every wait is explicit and generous, so
    # that only a cluster that never comes up (or work that never ends) fails the test.
    with dask.config.set({"distributed.comm.timeouts.connect": "120s",
                          "distributed.comm.timeouts.tcp": "300s",
                          "distributed.deploy.lost-worker-timeout": "300s"}), \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout="120s") as client:
        client.wait_for_workers(2, timeout=120)
        futures = client.map(process_one, jobs)
        distributed.wait(futures, timeout=300)
        done = client.gather(futures)
    assert done == [target for _, target in jobs]

    for source, target in jobs:
        expected = tmp_path / "program.flac"
        assert run_program(tmp_path, source, expected, "ZedeRU").returncode == 0
        assert open(target, "rb").read() == expected.read_bytes(), target
