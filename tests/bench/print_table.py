#!/usr/bin/env python3
"""Prints the rows that the benchmarks appended to a table file (one JSON
object a line, see benchlib.table_row) as one Markdown table.

Usage: tests/bench/print_table.py TABLE_FILE
"""
import json
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        rows = [json.loads(line) for line in f if line.strip()]
    header = ["measure", "floor", "Tonekiln", "ratio min / median / max", "goal"]
    cells = [[r["measure"], r["floor"], r["tonekiln"], "%.2f / %.2f / %.2f" % tuple(r["ratio"]),
              r["goal"] or "-"] for r in rows]
    widths = [max(len(row[i]) for row in [header] + cells) for i in range(len(header))]
    for row in [header, ["-" * w for w in widths]] + cells:
        print("| " + " | ".join(text.ljust(w) for text, w in zip(row, widths)) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
