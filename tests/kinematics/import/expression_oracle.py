#!/usr/bin/env python3
"""Independent oracle for the robot-description expression evaluator.

Generates random expressions from the accepted grammar with a fixed seed,
evaluates them with a recursive-descent evaluator written here (IEEE double
arithmetic, the format's single-precision pi, sign chains binding to the next
operand, signs allowed only at the start of a level and after + or -), and
compares every result bit for bit with the library's evaluator run through
the driver program given as the first argument.

Grammar generated:
  level   := signs? term (addop signs? term)*
  term    := primary (mulop primary)*
  primary := number | 'pi' | '(' level ')'
with random white space (space, tab) between tokens.
"""
import math
import random
import struct
import subprocess
import sys

PI32 = struct.unpack('<f', struct.pack('<f', math.pi))[0]
COUNT = 20000
SEED = 20261218
MAX_DEPTH = 5


def ieee_div(a, b):
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return math.nan
        negative = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        return -math.inf if negative else math.inf
    return a / b


class Generator:
    def __init__(self, rng):
        self.rng = rng

    def space(self):
        r = self.rng.random()
        if r < 0.7:
            return ''
        return self.rng.choice([' ', '  ', '\t', ' \t '])

    def number(self):
        """Returns (text, value) of a number token."""
        rng = self.rng
        form = rng.randrange(8)
        if form == 0:
            v = rng.randrange(0, 1000)
            return str(v), float(v)
        if form == 1:
            text = '%d.%d' % (rng.randrange(0, 100), rng.randrange(0, 10000))
            return text, float(text)
        if form == 2:
            text = '.%d' % rng.randrange(0, 1000)
            return text, float(text)
        if form == 3:
            text = '%d.' % rng.randrange(0, 100)
            return text, float(text)
        if form == 4:
            text = '%d.%de%s%d' % (rng.randrange(1, 10), rng.randrange(0, 100),
                                   rng.choice(['', '+', '-']), rng.randrange(0, 30))
            if rng.random() < 0.5:
                text = text.replace('e', 'E')
            return text, float(text)
        if form == 5:
            text = '0x%X' % rng.randrange(0, 4096)
            if rng.random() < 0.5:
                text = text.lower()
            return text, float.fromhex(text)
        if form == 6:
            return 'pi', PI32
        # Values that exercise rounding.
        text = repr(rng.uniform(-1e3, 1e3)).lstrip('-')
        return text, float(text)

    def signs(self):
        n = 0
        while self.rng.random() < 0.3 and n < 4:
            n += 1
        return n

    def primary(self, depth):
        if depth < MAX_DEPTH and self.rng.random() < 0.25:
            text, value = self.level(depth + 1)
            return '(' + self.space() + text + self.space() + ')', value
        return self.number()

    def term(self, depth, sign_count):
        text, value = self.primary(depth)
        if sign_count % 2 == 1:
            value = -value
        text = '-' * sign_count + self.space() + text if sign_count else text
        while self.rng.random() < 0.4:
            op = self.rng.choice('*/')
            rtext, rvalue = self.primary(depth)
            text += self.space() + op + self.space() + rtext
            value = value * rvalue if op == '*' else ieee_div(value, rvalue)
        return text, value

    def level(self, depth):
        text, value = self.term(depth, self.signs())
        while self.rng.random() < 0.5:
            op = self.rng.choice('+-')
            n = self.signs()
            rtext, rvalue = self.term(depth, n)
            text += self.space() + op + self.space() + rtext
            value = value + rvalue if op == '+' else value - rvalue
        return text, value


def bits(value):
    return struct.unpack('<Q', struct.pack('<d', value))[0]


def main():
    if len(sys.argv) != 2:
        print('usage: expression_oracle.py <driver>', file=sys.stderr)
        return 2
    generator = Generator(random.Random(SEED))
    cases = [generator.level(0) for _ in range(COUNT)]
    text_in = ''.join(text + '\n' for text, _ in cases)
    run = subprocess.run([sys.argv[1]], input=text_in, capture_output=True, text=True, check=True)
    answers = run.stdout.splitlines()
    if len(answers) != len(cases):
        print('driver answered %d lines for %d expressions' % (len(answers), len(cases)))
        return 1
    failures = 0
    for (text, expected), answer in zip(cases, answers):
        ok = False
        if answer.startswith('ok '):
            got = struct.unpack('<d', struct.pack('<Q', int(answer[3:], 16)))[0]
            ok = (math.isnan(got) and math.isnan(expected)) or bits(got) == bits(expected)
        if not ok:
            failures += 1
            if failures <= 20:
                print('MISMATCH %r: expected %r (%016x), driver said %s'
                      % (text, expected, bits(expected), answer))
    print('%d expressions, %d mismatches' % (len(cases), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
