#!/usr/bin/env python3
"""Starts programs in turn (first, second, ..., first, ...) so that the machine's drift falls on
all of them alike, each reading one input file and answering one line, and prints each one's
median time to the answer's line feed, to the exit, and of CPU, with their ratios to the first's.
Usage: alternate.py INPUT RUNS PROGRAM..."""
import os, statistics, subprocess, sys, time
input_file, runs, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def once(program):
    """Times to the answer's line feed and to the exit, and the child's CPU time."""
    with open(input_file, 'rb') as stdin:
        read_end, write_end = os.pipe()
        start = time.perf_counter()
        child = subprocess.Popen([program], stdin=stdin, stdout=write_end)
        os.close(write_end)
        output = b''
        while not output.endswith(b'\n'):
            chunk = os.read(read_end, 65536)
            if not chunk: break
            output += chunk
        answered = time.perf_counter() - start
        while os.read(read_end, 65536): pass
        _, status, usage = os.wait4(child.pid, 0)
        ended = time.perf_counter() - start
        os.close(read_end)
    child.returncode = 0  # reaped here
    if status != 0: sys.exit(f'{program} ended with status {status}')
    return answered, ended, usage.ru_utime + usage.ru_stime
for _ in range(20):
    for program in programs: once(program)
times = {p: ([], [], []) for p in programs}
for _ in range(runs):
    for program in programs:
        for series, value in zip(times[program], once(program)): series.append(value)
first = programs[0]
def median(program, which): return statistics.median(times[program][which])
for program in programs:
    print(f'{program}: median answer {median(program, 0) * 1e3:.2f} ms, '
          f'exit {median(program, 1) * 1e3:.2f} ms, CPU {median(program, 2) * 1e3:.2f} ms; '
          f'/ first: answer {median(program, 0) / median(first, 0):.2f}, '
          f'exit {median(program, 1) / median(first, 1):.2f}, '
          f'CPU {median(program, 2) / median(first, 2):.2f}')
