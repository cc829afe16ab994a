#!/usr/bin/env python3
"""Checks that no SQL statement in the tree is assembled from values.

Rules, over every C++ source under the given top folder:
1. Only server/AdoConnection.cpp calls SQLite's prepare or exec functions;
   everything else goes through CAdoConnection/CAdoRecordset, which bind
   values as parameters.
2. A literal that holds SQL (adjacent literals taken as one) carries no
   printf, std::format or QString::arg placeholder, is not joined to anything
   with '+' or '<<', is not used as a format, and the variable it is put in
   does not grow afterwards.
3. In files that use the database layer, the SQL argument of Execute, Query,
   Compiles and of a recordset's Open is a literal, a constant made of
   literals (kName, kName[i]) or a `const char* sql` (a loop over such
   constants, or a parameter filled with literals).

Usage: check_sql_literals.py TOP_FOLDER      check the tree
       check_sql_literals.py --self-test     show that each rule catches its case
"""

import os
import re
import sys

SQL_START = re.compile(r"^\s*(SELECT\s|INSERT\s+INTO\s|UPDATE\s+\w+\s+SET\s|DELETE\s+FROM\s|"
                       r"CREATE\s+(TABLE|INDEX|UNIQUE\s+INDEX|TRIGGER|VIEW)\s|ALTER\s+TABLE\s|"
                       r"DROP\s+(TABLE|INDEX|TRIGGER|VIEW)\s|PRAGMA\s|REPLACE\s+INTO\s|WITH\s+\w+\s+AS\s)")
INCLUDES_DB = re.compile(r'#\s*include\s*[<"](?:server/Ado\w+\.h|sqlite3\.h)[>"]')
LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')
PLACEHOLDER = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?[sdiufxXcl]|%\d|\{\}|\{\d+\}")
CALL = re.compile(r"\b(\w+)\s*(?:\.|->)\s*(Execute|Query|Compiles|Open)\s*\(\s*")
ALLOWED_ARGUMENT = re.compile(r'^(?:"|k[A-Z]\w*(?:\[[^\]]*\])?\s*[,)]|sql\s*[,)]|sql_\s*[,)])')
PREPARE = re.compile(r"\bsqlite3_(?:prepare\w*|exec)\s*\(")
SKIP_DIRS = {".git", "build", "third_party"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def check_source(name, text, problems):
    code = strip_comments(text)
    counts = {"literals": 0, "calls": 0}

    if PREPARE.search(code) and not name.replace("\\", "/").endswith("server/AdoConnection.cpp"):
        problems.append(f"{name}:{line_of(code, PREPARE.search(code).start())}: SQLite called outside the database layer")

    # Adjacent literals ("a" "b") are one literal: group them first.
    groups = []
    for match in LITERAL.finditer(code):
        if groups and not code[groups[-1][1]:match.start()].strip():
            groups[-1] = (groups[-1][0], match.end(), groups[-1][2] + match.group(0)[1:-1])
        else:
            groups.append((match.start(), match.end(), match.group(0)[1:-1]))
    built_names = set()
    for start, end, body in groups:
        if not SQL_START.match(body):
            continue
        counts["literals"] += 1
        where = f"{name}:{line_of(code, start)}"
        if PLACEHOLDER.search(body):
            problems.append(f"{where}: SQL literal with a format placeholder: {body[:60]}")
        before = code[:start].rstrip()
        after = code[end:].lstrip()
        if before.endswith("+") or after.startswith("+") or before.endswith("<<") or after.startswith("<<"):
            problems.append(f"{where}: SQL literal joined to other text: {body[:60]}")
        if re.search(r"\b(?:format|s?n?printf|StrFormat|Format|arg)\s*\(\s*$", before) or after.startswith(".arg("):
            problems.append(f"{where}: SQL literal used as a format: {body[:60]}")
        assigned = re.search(r"\b(\w+)\s*(?:=|\(|\{)\s*$", before)
        if assigned:
            built_names.add(assigned.group(1))
    for variable in built_names:
        grown = re.search(r"\b" + re.escape(variable) + r"\s*(?:\+=|\.append\s*\(|\.insert\s*\(|\+\s)", code)
        if grown:
            problems.append(f"{name}:{line_of(code, grown.start())}: SQL text {variable} grown after it was made")

    if not INCLUDES_DB.search(code):
        return counts
    # "sql" may name a const char* (a loop over constant statements or a
    # parameter that callers fill with literals); a std::string may not.
    loop_sql = re.search(r"const\s+char\s*\*\s*sql\b", code) is not None
    for match in CALL.finditer(code):
        receiver, method = match.group(1), match.group(2)
        argument = code[match.end():match.end() + 80]
        if method == "Open" and not (argument.startswith('"') and SQL_START.match(argument[1:])):
            # A connection's or a file's Open takes a path; only SQL-looking
            # or constant arguments are recordset queries.
            if not re.match(r"(?:k[A-Z]\w*|sql_?)\b", argument):
                continue
        if method in ("Execute", "Query", "Compiles") and receiver in ("std", "QProcess"):
            continue
        counts["calls"] += 1
        if re.match(r"sql\s*[,)]", argument) and not loop_sql:
            problems.append(f"{name}:{line_of(code, match.start())}: {method} of a variable sql that is not a "
                            "const char* of constant statements")
        elif re.match(r"sql_\s*[,)]", argument) and not name.endswith("AdoRecordset.cpp"):
            problems.append(f"{name}:{line_of(code, match.start())}: {method} of sql_ outside the recordset")
        elif not ALLOWED_ARGUMENT.match(argument):
            problems.append(f"{name}:{line_of(code, match.start())}: {method} of SQL that is not a literal: "
                            f"{argument.splitlines()[0][:60]}")
    return counts


def check_tree(top):
    problems = []
    totals = {"files": 0, "literals": 0, "calls": 0}
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for file in files:
            if not file.endswith((".cpp", ".h", ".hpp", ".cc")):
                continue
            path = os.path.join(root, file)
            with open(path, encoding="utf-8", errors="replace") as f:
                counts = check_source(os.path.relpath(path, top), f.read(), problems)
            totals["files"] += 1
            totals["literals"] += counts["literals"]
            totals["calls"] += counts["calls"]
    return problems, totals


DB = '#include "server/AdoConnection.h"\n'
BAD_SAMPLES = {
    "format placeholder": 'db.Execute(std::format("SELECT * FROM T WHERE Name = \'{}\'", name));',
    "joined after adjacent literals": 'rs.Open("SELECT A " "FROM T WHERE A = \'" + a + "\'");',
    "grown variable": 'std::string sql = "DELETE FROM T WHERE ID = ";\nsql += id;\ndb.Execute(sql);',
    "variable named sql": DB + 'std::string sql = MakeIt();\ndb.Execute(sql);',
    "Qt arg": 'QString("UPDATE T SET V = %1").arg(v);',
    "printf placeholder": 'snprintf(sql, sizeof sql, "DELETE FROM T WHERE ID = %d", id);',
    "joined with +": 'rs.Open("SELECT ID FROM VIEW_Group WHERE GroupName = \'" + name + "\'");',
    "streamed": 'out << "UPDATE T SET V = " << value;',
    "built elsewhere": DB + 'db.Execute(statement);',
    "query of a variable": DB + 'rs.Open(kQuery + suffix);',
    "raw sqlite": 'sqlite3_exec(handle, text.c_str(), nullptr, nullptr, nullptr);',
}
GOOD_SAMPLES = {
    "bound values": 'db.Execute("UPDATE T SET V = ? WHERE ID = ?", {value, id});',
    "constant": 'db.Execute(kInsertSysValue, {key, value});',
    "loop over constants": DB + 'for (const char* sql : kCreateTables) ok = ok && db.Execute(sql);',
    "other code's Execute": 'invoker.Execute(command);',
    "a message that is no SQL": 'Log("Delete " + path);',
    "adjacent literals": 'rs.Open("SELECT A, B "\n "FROM T WHERE A = ?", {a});',
    "connection open": 'db.Open(path);',
}


def self_test():
    failures = 0
    for label, sample in BAD_SAMPLES.items():
        problems = []
        check_source("sample.cpp", sample, problems)
        if not problems:
            print(f"not caught: {label}")
            failures += 1
    for label, sample in GOOD_SAMPLES.items():
        problems = []
        check_source("sample.cpp", sample, problems)
        if problems:
            print(f"wrongly flagged: {label}: {problems}")
            failures += 1
    total = len(BAD_SAMPLES) + len(GOOD_SAMPLES)
    print(f"{total - failures} passed, {failures} failed")
    return 1 if failures else 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    top = sys.argv[1]
    problems, totals = check_tree(top)
    for problem in problems:
        print(problem)
    print(f"checked {totals['files']} files, {totals['literals']} SQL literals, {totals['calls']} SQL calls")
    if totals["literals"] == 0:
        print("no SQL found: wrong folder?")
        return 1
    print(f"{1 if not problems else 0} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
