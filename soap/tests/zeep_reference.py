#!/usr/bin/python3
"""Compares a captured request body with the request python3-zeep builds for the same values.

Usage: zeep_reference.py WSDL OPERATION ARGS_JSON CAPTURED_XML
Exits 0 when the body elements match (names with namespaces, order, texts), else prints the first
difference and exits 1.
"""
import json
import sys

import zeep
from lxml import etree

SOAP12 = '{http://www.w3.org/2003/05/soap-envelope}'

wsdl, operation, args, captured_path = sys.argv[1:5]
client = zeep.Client(wsdl)
service = client.bind('Headend', 'HeadendSoap12')
reference = client.create_message(service, operation, **json.loads(args)).find(SOAP12 + 'Body')[0]
captured = etree.parse(captured_path).getroot().find(SOAP12 + 'Body')[0]


def describe(e):
    return '%s %r' % (e.tag, (e.text or '').strip())


def compare(a, b, path):
    if a.tag != b.tag or (a.text or '').strip() != (b.text or '').strip():
        sys.exit('%s: zeep has %s, the client sent %s' % (path, describe(a), describe(b)))
    ca, cb = list(a), list(b)
    for i in range(max(len(ca), len(cb))):
        if i >= len(ca) or i >= len(cb):
            extra = cb[i] if i >= len(ca) else ca[i]
            sys.exit('%s: only one side has %s' % (path, describe(extra)))
        compare(ca[i], cb[i], path + '/' + etree.QName(ca[i]).localname)


compare(reference, captured, etree.QName(reference).localname)
print('same request as zeep builds')
