#!/ usr / bin / env python3
"""Reads and writes a database from outside Zuvo, with Python's own sqlite3 module.

  sqlite_outside.py DATABASE STATEMENT...
      runs each statement in autocommit and prints one JSON array holding, for each statement,
      its rows as arrays of values.
  sqlite_outside.py --hold DATABASE SECONDS MARKER
      takes the write lock with BEGIN IMMEDIATE, creates MARKER, holds the lock for SECONDS and
      rolls back.
"""
import json
import pathlib
import sqlite3
import sys
import time

if sys.argv[1] == "--hold":
    connection = sqlite3.connect(sys.argv[2], isolation_level=None)
    connection.execute("BEGIN IMMEDIATE")
    pathlib.Path(sys.argv[4]).touch()
    time.sleep(float(sys.argv[3]))
    connection.execute("ROLLBACK")
else:
    connection = sqlite3.connect(sys.argv[1], isolation_level=None)
    print(json.dumps([[list(row) for row in connection.execute(statement).fetchall()] for statement in sys.argv[2:]]))
