<?php
// A scripted Headend and mail server on PHP's own SOAP stack, for the tests. Each request is appended
// to $OV_PEER_DIR/requests.log and, as one JSON line, to requests.jsonl; the answer follows $OV_PEER_DIR/scenario.json
// as it stood when the request reached the front:
//   {"mode": "soap", "results": {"CheckStatus": {"CheckStatusResult": true}}}
//   {"mode": "soap", "fault": ["Receiver", "boom"]}
//   {"mode": "raw", "status": 200, "body": "..."}      (also redirects and empty bodies)
//   {"mode": "raw", "status": 200, "bodyFile": "/path"} (the body from a file, for very large ones)
//   {"mode": "stall"}                                  (never answers in time)
//   {"mode": "soap", "body": "<OpResponse ...>"}      (this response element, in PHP's envelope)
//   {"mode": "hang"}                                   (answers after a minute, past every time-out)
//   "delayMs": 300                                     (any mode: waits this long first)
//   "headers": ["Set-Cookie: a=b"]                     (raw and soap mode: these answer headers)
//   "operations": {"CheckStatus": {...}}               (one operation's own mode, fault, status, delay)
//   "when": {"Op": [{"contains": "text", "result": {...}}]}  (this result for a request holding the text)
//   "actionList": [{"Action": 7, "Token": 1}, ...]    (a server's own list, offered to each box id:
//                                                      GetActionListV2 answers the entries that box has
//                                                      not yet confirmed by CommitActionListItem)
// What PHP decoded of each request goes to $OV_PEER_DIR/decoded.log, one JSON line per call.
$dir = getenv('OV_PEER_DIR');
$body = file_get_contents('php://input');
$operation = '';
// Kept per operation: a request of an earlier case that a busy worker takes up late must not
// stand in for the one a case is looking at.
if (preg_match('/<(?:[\w.-]+:)?Body\b[^>]*>\s*<(?:[\w.-]+:)?([\w.-]+)/', $body, $m)) {
    $operation = $m[1];
    file_put_contents("$dir/request-" . $operation . ".xml", $body);
}
file_put_contents("$dir/requests.log", ($_SERVER['CONTENT_TYPE'] ?? '') . "\n" . $body . "\n\n", FILE_APPEND);
file_put_contents("$dir/requests.jsonl", json_encode([
    'path' => $_SERVER['REQUEST_URI'] ?? '',
    'contentType' => $_SERVER['CONTENT_TYPE'] ?? '',
    'timeMs' => (int)(microtime(true) * 1000),
    'cookie' => $_SERVER['HTTP_COOKIE'] ?? '',
    'body' => $body,
]) . "\n", FILE_APPEND | LOCK_EX);
// The front hands over the scenario as it stood when the request came in (this worker may take the
// request up late); a request straight to PHP reads the current one.
$scenarioFile = "$dir/scenario.json";
$handed = $_SERVER['HTTP_X_OV_SCENARIO_FILE'] ?? '';
if ($handed !== '' && realpath(dirname($handed)) === realpath($dir) && preg_match('/^scenario-\d+\.json$/', basename($handed))) {
    $scenarioFile = $handed;
}
$scenario = json_decode(file_get_contents($scenarioFile), true);
if ($scenarioFile !== "$dir/scenario.json") {
    unlink($scenarioFile);
}
// One operation may answer differently from the others; results stay shared.
if (isset($scenario['operations'][$operation])) {
    $scenario = array_merge(['mode' => 'soap', 'results' => $scenario['results'] ?? []],
                            $scenario['operations'][$operation]);
}
// The confirmations are kept beside the records, one "<box id> <action>/<token>" line each: every
// box gets the whole list until it has confirmed it itself, as from a server that keeps a list per box.
if (isset($scenario['actionList'])) {
    $confirmedLog = "$dir/confirmed-actions.log";
    $box = preg_match('/<(?:[\w.-]+:)?boxId>([^<]*)</', $body, $b) ? $b[1] : '';
    if ($operation === 'CommitActionListItem'
        && preg_match('/<(?:[\w.-]+:)?actionNr>(\d+)</', $body, $a)
        && preg_match('/<(?:[\w.-]+:)?token>(\d+)</', $body, $t)) {
        file_put_contents($confirmedLog, $box . ' ' . $a[1] . '/' . $t[1] . "\n", FILE_APPEND | LOCK_EX);
    }
    $confirmed = file_exists($confirmedLog) ? file($confirmedLog, FILE_IGNORE_NEW_LINES) : [];
    $pending = array_values(array_filter($scenario['actionList'], function ($entry) use ($confirmed, $box) {
        return !in_array($box . ' ' . $entry['Action'] . '/' . $entry['Token'], $confirmed);
    }));
    $scenario['results']['GetActionListV2'] = ['GetActionListV2Result' => ['ActionItem' => $pending]];
}
if (isset($scenario['delayMs'])) {
    usleep((int)$scenario['delayMs'] * 1000);
}
if ($scenario['mode'] === 'hang') {
    sleep(60);  // past every client time-out; the other workers go on answering
    exit;
}

if ($scenario['mode'] === 'stall') {
    sleep(2);  // never in time for the tests' short time-outs; the other workers go on answering
    exit;
}
if ($scenario['mode'] === 'raw') {
    http_response_code($scenario['status']);
    foreach ($scenario['headers'] ?? [] as $h) {
        header($h);
    }
    if (isset($scenario['bodyFile'])) {
        readfile($scenario['bodyFile']);
    } else {
        echo $scenario['body'] ?? '';
    }
    exit;
}

class Handler
{
    public $scenario;
    public $body;
    public function __call($name, $args)
    {
        file_put_contents(getenv('OV_PEER_DIR') . '/decoded.log', $name . ' ' . json_encode($args) . "\n", FILE_APPEND);
        if (isset($this->scenario['body'])) {
            return new SoapVar($this->scenario['body'], XSD_ANYXML);
        }
        if (isset($this->scenario['fault'])) {
            throw new SoapFault($this->scenario['fault'][0], $this->scenario['fault'][1]);
        }
        // Per-call answers: the first rule whose text the raw request holds wins.
        foreach ($this->scenario['when'][$name] ?? [] as $rule) {
            if (strpos($this->body, $rule['contains']) !== false) {
                return $rule['result'];
            }
        }
        return $this->scenario['results'][$name] ?? new stdClass();
    }
}

// The mail service has a description of its own.
$isMail = strpos($_SERVER['REQUEST_URI'] ?? '', '/MailServices/') !== false;
$server = new SoapServer(getenv($isMail ? 'OV_PEER_MAIL_WSDL' : 'OV_PEER_WSDL'), [
    'soap_version' => SOAP_1_2,
    'cache_wsdl' => WSDL_CACHE_NONE,
    'features' => SOAP_SINGLE_ELEMENT_ARRAYS,
]);
$handler = new Handler();
$handler->scenario = $scenario;
$handler->body = $body;
$server->setObject($handler);
foreach ($scenario['headers'] ?? [] as $h) {
    header($h);
}
$server->handle($body);
