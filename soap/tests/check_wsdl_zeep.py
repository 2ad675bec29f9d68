#!/usr/bin/python3
"""Loads the service description with zeep and checks that it offers the expected operations."""
import sys

import zeep

wsdl, expected = sys.argv[1], int(sys.argv[2])
service_name, port_name = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else ('Headend', 'HeadendSoap12')
client = zeep.Client(wsdl)
service = client.bind(service_name, port_name)
operations = sorted(service._binding._operations)
print('\n'.join(operations))
if len(operations) != expected:
    sys.exit('expected %d operations, found %d' % (expected, len(operations)))
# Every operation's action is the service namespace followed by its name, and its request and
# response are the elements named after it.
for name in operations:
    op = service._binding._operations[name]
    if op.soapaction != op.input.body.qname.namespace + name:
        sys.exit('%s: action %s' % (name, op.soapaction))
    if op.input.body.qname.localname != name or op.output.body.qname.localname != name + 'Response':
        sys.exit('%s: wrong message elements' % name)
print('%d passed, 0 failed' % len(operations))
