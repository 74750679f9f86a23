"""Reads an op-cost workbook back and checks it against the JSON output of the
same run: every cost cell is a formula whose cached value is op-cost's figure
(relative 1e-9; a figure JSON gives as null is an error value), the class
totals are SUMs, the plant sheet's figures are formulas on the class sheets,
texts are strings equal to the JSON's, and each class sheet has a bar chart of
its costs. Then it recomputes every formula from the input cells, as a
spreadsheet would, and checks the results against the same figures; with
--set CELL=VALUE... --expect OTHER.json it first changes those input cells and
checks the recomputed workbook against OTHER.json (a run at those prices or
hours).

usage: workbook_check.py BOOK.xlsx RUN.json [--project NAME] [--set SHEET!CELL=VALUE]... [--expect OTHER.json]
Prints what differs and exits 1; exits 0 when everything agrees. Needs
python3-openpyxl (Debian), and says so when it is missing (exit 3).
"""
import json
import math
import re
import sys

try:
    import openpyxl
except ImportError:
    print("workbook_check: python3-openpyxl is not installed (scripts/install-deps.sh installs it)")
    sys.exit(3)

# openpyxl drops every "x005F_" from the shared strings, which is not how a
# spreadsheet reads them ("_x005F_x0041_" is the text "_x0041_"): the checker
# reads them as they are stored and decodes them itself (unescape).
import openpyxl.reader.excel
from openpyxl.cell.text import Text
from openpyxl.xml.constants import SHEET_MAIN_NS
from openpyxl.xml.functions import iterparse


def stored_strings(source):
    strings = []
    for _, node in iterparse(source):
        if node.tag == "{%s}si" % SHEET_MAIN_NS:
            strings.append(Text.from_tree(node).content)
            node.clear()
    return strings


openpyxl.reader.excel.read_string_table = stored_strings

TOLERANCE = 1e-9
PLANT = "Plant"
HOURS = "B4"
COLUMNS = ["Name", "Description", "Basis", "Rate per hour", "Rate units", "Unit cost", "Unit-cost units",
           "Conversion factor", "Cost per hour", "Cost per year", "Rate from", "Warnings"]
ERRORS = {"#N/A", "#NUM!", "#DIV/0!", "#VALUE!"}

problems = []


def problem(text):
    problems.append(text)


def unescape(text):
    """A cell's text as a spreadsheet shows it (_xHHHH_ is one character)."""
    if text is None:
        return ""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def same_number(got, want, scale=0.0):
    """want is a float, or None for a figure op-cost does not have (an error).
    A difference of figures (a margin, a total with credits) may be far
    smaller than what it is made of: scale is that size."""
    if want is None:
        return isinstance(got, Error) or got in ERRORS
    if isinstance(got, bool) or not isinstance(got, (int, float)):
        return False
    return abs(got - want) <= TOLERANCE * max(abs(got), abs(want), scale)


# --- a small evaluator of the formulas the workbook uses --------------------

class Error(str):
    """A spreadsheet error value (#N/A, #NUM!, #DIV/0!)."""


TOKEN = re.compile(r"\s*(?:(?P<num>\d+(?:\.\d*)?(?:[Ee][+-]?\d+)?)|(?P<ref>(?:'[^']+'!|[A-Za-z]+!)?\$?[A-Z]+\$?\d+"
                   r"(?::\$?[A-Z]+\$?\d+)?)|(?P<fn>[A-Z]+)\(|(?P<op><>|<=|>=|[-+*/(),<>=]))")


def tokenize(formula):
    tokens, at = [], 0
    text = formula[1:] if formula.startswith("=") else formula
    while at < len(text):
        m = TOKEN.match(text, at)
        if not m:
            raise ValueError("cannot read formula %r at %d" % (formula, at))
        at = m.end()
        kind = m.lastgroup
        tokens.append((kind, m.group(kind)))
    return tokens


def split_ref(ref, sheet):
    if "!" in ref:
        sheet, ref = ref.rsplit("!", 1)
        sheet = sheet.strip("'")
    return sheet, ref.replace("$", "")


def cells_of_range(first, last):
    c1, r1 = re.match(r"([A-Z]+)(\d+)", first).groups()
    c2, r2 = re.match(r"([A-Z]+)(\d+)", last).groups()
    i1 = openpyxl.utils.column_index_from_string(c1)
    i2 = openpyxl.utils.column_index_from_string(c2)
    for row in range(min(int(r1), int(r2)), max(int(r1), int(r2)) + 1):
        for col in range(min(i1, i2), max(i1, i2) + 1):
            yield openpyxl.utils.get_column_letter(col) + str(row)


class Evaluator:
    def __init__(self, book):
        self.book = book
        self.values = {}

    def value(self, sheet, cell):
        key = (sheet, cell)
        if key not in self.values:
            raw = self.book[sheet][cell].value
            if isinstance(raw, str) and raw.startswith("="):
                self.values[key] = self.formula(raw, sheet)
            else:
                self.values[key] = raw
        return self.values[key]

    def formula(self, text, sheet):
        # A formula refers to others: each is read with its own position.
        saved = getattr(self, "tokens", None), getattr(self, "at", 0), getattr(self, "sheet", None)
        self.tokens, self.at, self.sheet = tokenize(text), 0, sheet
        result = self.compare()
        if self.at != len(self.tokens):
            raise ValueError("cannot read formula %r" % text)
        self.tokens, self.at, self.sheet = saved
        return result

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else (None, None)

    def take(self, want=None):
        token = self.peek()
        if want is not None and token[1] != want:
            raise ValueError("expected %r, found %r" % (want, token))
        self.at += 1
        return token

    # Lazy arguments: IF evaluates only the branch it takes.
    def skip_argument(self):
        depth = 0
        while True:
            kind, text = self.peek()
            if kind is None or (depth == 0 and text in (",", ")")):
                return
            if kind == "fn" or text == "(":
                depth += 1
            elif text == ")":
                depth -= 1
            self.at += 1

    def compare(self):
        left = self.additive()
        while self.peek()[1] in ("=", "<>", "<", ">", "<=", ">="):
            op = self.take()[1]
            right = self.additive()
            left = apply(op, left, right)
        return left

    def additive(self):
        left = self.multiplicative()
        while self.peek()[1] in ("+", "-"):
            op = self.take()[1]
            left = apply(op, left, self.multiplicative())
        return left

    def multiplicative(self):
        left = self.unary()
        while self.peek()[1] in ("*", "/"):
            op = self.take()[1]
            left = apply(op, left, self.unary())
        return left

    def unary(self):
        if self.peek()[1] == "-":
            self.take()
            return apply("*", -1.0, self.unary())
        return self.primary()

    def primary(self):
        kind, text = self.take()
        if kind == "num":
            return float(text)
        if text == "(":
            inner = self.compare()
            self.take(")")
            return inner
        if kind == "ref":
            sheet, ref = split_ref(text, self.sheet)
            if ":" in ref:
                return [self.value(sheet, c) for c in cells_of_range(*ref.split(":"))]
            return self.value(sheet, ref)
        if kind == "fn":
            return self.function(text)
        raise ValueError("unexpected %r" % text)

    def function(self, name):
        if name == "NA":
            self.take(")")
            return Error("#N/A")
        if name == "ISNUMBER":
            arg = self.compare()
            self.take(")")
            return isinstance(arg, (int, float)) and not isinstance(arg, bool)
        if name == "SUM":
            arg = self.compare()
            self.take(")")
            total = 0.0
            for item in (arg if isinstance(arg, list) else [arg]):
                if isinstance(item, Error):
                    return item
                if isinstance(item, (int, float)) and not isinstance(item, bool):
                    total += item
            return total
        if name == "IF":
            test = self.compare()
            self.take(",")
            if isinstance(test, Error):
                self.skip_argument(); self.take(","); self.skip_argument(); self.take(")")
                return test
            if bool(test):
                result = self.compare(); self.take(","); self.skip_argument()
            else:
                self.skip_argument(); self.take(","); result = self.compare()
            self.take(")")
            return result
        raise ValueError("function %s is not known to the checker" % name)


def number(value):
    if isinstance(value, Error):
        return value
    if value is None:
        return 0.0
    if isinstance(value, bool):
        return 1.0 if value else 0.0
    if isinstance(value, (int, float)):
        return float(value)
    return Error("#VALUE!")


def apply(op, left, right):
    a, b = number(left), number(right)
    if isinstance(a, Error):
        return a
    if isinstance(b, Error):
        return b
    if op == "+": result = a + b
    elif op == "-": result = a - b
    elif op == "*": result = a * b
    elif op == "/":
        if b == 0:
            return Error("#DIV/0!")
        result = a / b
    elif op == "=": return a == b
    elif op == "<>": return a != b
    elif op == "<": return a < b
    elif op == ">": return a > b
    elif op == "<=": return a <= b
    elif op == ">=": return a >= b
    if math.isinf(result) or math.isnan(result):
        return Error("#NUM!")
    return result


# --- what the workbook must hold --------------------------------------------

def class_sheets(run):
    return [(c["title"], c) for c in run["classes"]]


def size(*values):
    return sum(abs(v) for v in values if v is not None)


def expected_figures(run):
    """(sheet, cell) -> (the figure op-cost gives for it (None: no figure),
    the size of what it is made of)."""
    want = {}
    hours = run["plant"]["hoursPerYear"]
    for title, c in class_sheets(run):
        n = len(c["entries"])
        for i, e in enumerate(c["entries"]):
            row = i + 2
            want[(title, "I%d" % row)] = (e["costPerHour"], 0.0)
            want[(title, "J%d" % row)] = (e["costPerYear"], 0.0)
        parts = size(*(e["costPerHour"] for e in c["entries"]))
        want[(title, "I%d" % (n + 3))] = (c["total"], parts)
        want[(title, "J%d" % (n + 3))] = (c["totalPerYear"], parts * hours)
    plant = run["plant"]
    both = size(plant["rawMaterialsPerHour"], plant["productsPerHour"])
    for cell, field, scale in (("B8", "rawMaterialsPerHour", 0.0), ("C8", "rawMaterialsPerYear", 0.0),
                               ("B9", "productsPerHour", 0.0), ("C9", "productsPerYear", 0.0),
                               ("B10", "marginPerHour", both), ("C10", "marginPerYear", both * hours)):
        want[(PLANT, cell)] = (plant[field], scale)
    main = plant["mainProduct"]
    want[(PLANT, "B16")] = (main["breakEvenUnitCost"] if main else None, 0.0)
    if main and main["costPerHour"] is not None:
        want[(PLANT, "B15")] = (main["costPerHour"], 0.0)
    return want


def cached_values(path):
    """sheet -> cell -> the value stored with it (a formula's cached value)."""
    book = openpyxl.load_workbook(path, data_only=True, read_only=True)
    values = {}
    for ws in book:
        sheet = values.setdefault(ws.title, {})
        for row in ws.iter_rows():
            for cell in row:
                if getattr(cell, "coordinate", None):
                    sheet[cell.coordinate] = cell.value
    book.close()
    return values


def check_layout(book, cached, run):
    titles = [PLANT] + [title for title, _ in class_sheets(run)]
    if book.sheetnames != titles:
        problem("sheets are %r, expected %r" % (book.sheetnames, titles))
        return
    for title, c in class_sheets(run):
        ws, values = book[title], cached[title]
        heads = [ws.cell(1, col + 1).value for col in range(len(COLUMNS))]
        if heads != COLUMNS:
            problem("%s: header row %r" % (title, heads))
        n = len(c["entries"])
        for i, e in enumerate(c["entries"]):
            row = i + 2
            for col, field in (("A", "name"), ("B", "description"), ("C", "basis"), ("E", "rateUnits"),
                               ("G", "unitCostUnits")):
                cell = ws["%s%d" % (col, row)]
                if cell.value is not None and cell.data_type != "s":
                    problem("%s!%s%d: a text written as %s (%r)" % (title, col, row, cell.data_type, cell.value))
                if unescape(cell.value) != e[field]:
                    problem("%s!%s%d: %r, JSON %s %r" % (title, col, row, unescape(cell.value), field, e[field]))
            for col, field in (("D", "ratePerHour"), ("F", "unitCost")):
                got = values.get("%s%d" % (col, row))
                if e[field] is None:
                    if got not in (None, "#N/A"):
                        problem("%s!%s%d: %r where JSON has no %s" % (title, col, row, got, field))
                elif not same_number(got, e[field]):
                    problem("%s!%s%d: %r, JSON %s %r" % (title, col, row, got, field, e[field]))
            for col in ("I", "J"):
                cell = ws["%s%d" % (col, row)]
                if cell.data_type != "f":
                    problem("%s!%s%d: not a formula (%r)" % (title, col, row, cell.value))
            if not re.fullmatch(r"=I%d\*Plant!\$B\$4" % row, str(ws["J%d" % row].value)):
                problem("%s!J%d: %r is not the cost per hour times the plant's hours" % (title, row, ws["J%d" % row].value))
        total = ws["I%d" % (n + 3)].value
        if total != "=SUM(I2:I%d)" % (n + 2):
            problem("%s!I%d: the total is %r, not the SUM of the costs" % (title, n + 3, total))
        if n:
            charts = [ch for ch in ws._charts if ch.tagname == "barChart"]
            refs = [s.val.numRef.f.replace("'", "") for ch in charts for s in ch.series]
            if refs != ["%s!$I$2" % title if n == 1 else "%s!$I$2:$I$%d" % (title, n + 1)]:
                problem("%s: bar charts of %r, expected one of the costs per hour" % (title, refs))
    plant = book[PLANT]
    if plant[HOURS].data_type != "n" or not same_number(cached[PLANT].get(HOURS), run["plant"]["hoursPerYear"]):
        problem("Plant!%s: hours per year %r, JSON %r" % (HOURS, plant[HOURS].value, run["plant"]["hoursPerYear"]))
    for cell in ("B8", "C8", "B9", "C9", "B10", "C10", "B16"):
        if plant[cell].data_type != "f":
            problem("Plant!%s: not a formula (%r)" % (cell, plant[cell].value))
    main = run["plant"]["mainProduct"]
    if main and main["breakEvenUnitCost"] is not None and plant["B16"].value != "=B14*((B15-B10)/B15)":
        problem("Plant!B16: break-even %r" % plant["B16"].value)
    if run["plant"]["marginPerHour"] is not None and plant["B10"].value != "=B9-B8":
        problem("Plant!B10: margin %r" % plant["B10"].value)


def check_values(label, got_of, want):
    for (sheet, cell), (figure, scale) in sorted(want.items()):
        got = got_of(sheet, cell)
        if not same_number(got, figure, scale):
            problem("%s %s!%s: %r, op-cost %r" % (label, sheet, cell, got, figure))


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    book_path, run_path = argv[1], argv[2]
    edits, expect, project = [], None, None
    rest = argv[3:]
    while rest:
        if rest[0] == "--set":
            target, value = rest[1].split("=", 1)
            sheet, cell = target.rsplit("!", 1)
            edits.append((sheet.strip("'"), cell, float(value)))
            rest = rest[2:]
        elif rest[0] == "--project":
            project = rest[1]
            rest = rest[2:]
        elif rest[0] == "--expect":
            expect = rest[1]
            rest = rest[2:]
        else:
            print("workbook_check: unknown argument %r" % rest[0])
            return 2
    with open(run_path, encoding="utf-8") as f:
        run = json.load(f)
    book = openpyxl.load_workbook(book_path)
    cached = cached_values(book_path)
    check_layout(book, cached, run)
    if project is not None and (book[PLANT]["B1"].data_type != "s" or unescape(book[PLANT]["B1"].value) != project):
        problem("Plant!B1: project name %r (%s)" % (book[PLANT]["B1"].value, book[PLANT]["B1"].data_type))
    want = expected_figures(run)
    check_values("cached", lambda s, c: cached[s].get(c), want)
    evaluator = Evaluator(book)
    check_values("recomputed", evaluator.value, want)
    if edits:
        for sheet, cell, value in edits:
            book[sheet][cell].value = value
        with open(expect, encoding="utf-8") as f:
            other = json.load(f)
        evaluator = Evaluator(book)
        check_values("after --set", evaluator.value, expected_figures(other))
    for line in problems[:40]:
        print(line)
    if len(problems) > 40:
        print("... and %d more" % (len(problems) - 40))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
