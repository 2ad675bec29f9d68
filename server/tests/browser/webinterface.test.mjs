// The web interface in a real browser (Debian's chromium driven by
// playwright-core) against a running ovServer. Started by
// tst_webinterfacepages, which sets:
//   OV_BASE_URL       the public listener, "http://127.0.0.1:<port>"
//   OV_BOX            "initialised" (daily code required) or "uninitialised"
//   OV_CODE_TODAY, OV_CODE_YESTERDAY   the daily access codes
//   OV_NODE_MODULES   where playwright-core is installed
//   OV_CHROMIUM       the browser binary
//   OV_PLAYLIST       what the fake player answers for the current playlist
//   OV_INIT_SERVER    with OV_BOX "init-ok" or "init-refused": the content
//                     server stand-in that "/init" reaches, scripted to
//                     accept or to answer that the box id is in use
// Some answers (player answers with markup, a refused set-up POST, a web
// service that is not there) come from the browser's routing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(process.env.OV_NODE_MODULES + '/');
const { chromium } = require('playwright-core');

const base = process.env.OV_BASE_URL;
const box = process.env.OV_BOX;
let browser;

before(async () => {
  // "box.test" is the box under a name of its own: a page of another host.
  browser = await chromium.launch({
    executablePath: process.env.OV_CHROMIUM,
    args: ['--host-resolver-rules=MAP box.test 127.0.0.1'],
  });
});

after(async () => {
  await browser?.close();
});

async function servicePage(password, url = base) {
  const context = await browser.newContext({ httpCredentials: { username: 'anyone', password } });
  const page = await context.newPage();
  const response = await page.goto(url + '/webinterface/');
  return { context, page, response };
}

const tabNames = ['Home', 'PlayerDetails', 'PlayerControl', 'Browserchannel', 'HubDevices'];

async function visibleTabs(page) {
  // Every fragment has answered once the last tab's entry settled.
  await page.waitForFunction(() => $.active === 0);
  const visible = [];
  for (const name of tabNames) {
    if (await page.locator('#tabNav a', { hasText: new RegExp('^' + name + '$') }).isVisible())
      visible.push(name);
  }
  return visible;
}

describe('initialised box, daily code required', { skip: box !== 'initialised' }, () => {
  test('no credentials and yesterday\'s code are refused', async () => {
    // A navigation that meets 401 with nothing (or nothing better) to offer
    // ends at once; the answer itself is read with the context's own client.
    const context = await browser.newContext();
    const page = await context.newPage();
    await assert.rejects(page.goto(base + '/webinterface/'), /ERR_INVALID_AUTH_CREDENTIALS/);
    const refused = await context.request.get(base + '/webinterface/');
    assert.equal(refused.status(), 401);
    assert.equal(refused.headers()['www-authenticate'], 'Basic realm="Daily Password"');
    assert.match(await refused.text(), /Access denied\. Ask your Orvanta partner for the daily password\./);
    const basic = (code) => 'Basic ' + Buffer.from('anyone:' + code).toString('base64');
    const stale = await context.request.get(base + '/webinterface/',
      { headers: { Authorization: basic(process.env.OV_CODE_YESTERDAY) } });
    assert.equal(stale.status(), 401);
    const fresh = await context.request.get(base + '/webinterface/',
      { headers: { Authorization: basic(process.env.OV_CODE_TODAY) } });
    assert.equal(fresh.status(), 200);
    await context.close();

    // Offered by the browser itself, yesterday's code gets no page either
    // (a second 401, or the navigation given up).
    const withYesterday = await browser.newContext({
      httpCredentials: { username: 'anyone', password: process.env.OV_CODE_YESTERDAY },
    });
    const outcome = await (await withYesterday.newPage()).goto(base + '/webinterface/')
      .then((answer) => answer.status(), (error) => error.message);
    assert.ok(outcome === 401 || /ERR_INVALID_AUTH_CREDENTIALS/.test(outcome), String(outcome));
    await withYesterday.close();
  });

  test('today\'s code opens the service page with the tabs the box may see', async () => {
    const { context, page, response } = await servicePage(process.env.OV_CODE_TODAY);
    assert.equal(response.status(), 200);
    assert.equal(await page.title(), 'Orvanta Ardel Player Webinterface');
    assert.deepEqual(await visibleTabs(page), ['Home', 'PlayerDetails', 'PlayerControl', 'Browserchannel']);
    // The refused hub-devices fragment leaves its status in its panel.
    assert.match(await page.locator('#hubdevices').textContent(), /403 Forbidden/);
    const basedOn = (await page.locator('#basedOn').textContent()).replace(/\s+/g, ' ');
    assert.equal(basedOn, 'This website is based on Linux Ardel Player 11.3.2');
    await context.close();
  });

  // The box serves the tab fragments to itself at every log level, as it
  // does to every peer at DEBUG; a page of another origin sends no code with
  // its API calls, so it offers the player tabs only where the API needs none.
  test('a page of another host hides the player tabs while the API asks for the code', async () => {
    const remote = base.replace('127.0.0.1', 'box.test');
    const { context, page, response } = await servicePage(process.env.OV_CODE_TODAY, remote);
    assert.equal(response.status(), 200);
    assert.deepEqual(await visibleTabs(page), ['Home', 'Browserchannel']);

    await page.route(remote + '/REST/auth/required*', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '{"authRequired":false}' }));
    await page.reload();
    assert.deepEqual(await visibleTabs(page), ['Home', 'PlayerDetails', 'PlayerControl', 'Browserchannel']);
    await context.close();
  });

  // The server of these tests is on a port of its own, not 8080: the tabs
  // call the address and port the page was opened on.
  test('the details tab asks the box\'s own address and shows the answer indented', async () => {
    assert.notEqual(new URL(base).port, '8080');
    const { context, page } = await servicePage(process.env.OV_CODE_TODAY);
    let asked = null;
    await page.route(base + '/REST/PlayerDetails/**', (route) => {
      asked = route.request().url();
      route.fulfill({ status: 200, contentType: 'application/json', body: '{"GetCurrentPlaylistResult":[{"a":"<b>x</b>"}]}' });
    });
    await visibleTabs(page);
    await page.click('#tabNav a[data-tab="details"]');
    await page.click('#detailsCall');
    await page.waitForFunction(() => document.querySelector('#detailsResult').textContent !== '');
    assert.equal(await page.inputValue('#detailsRoot'), base + '/');
    assert.equal(asked, base + '/REST/PlayerDetails/GetCurrentPlaylist?screenNr=1&splitNr=0&spotList=true');
    assert.equal(await page.textContent('#detailsUrl'), asked);
    // Player text stays text: the markup in the answer is shown, not parsed.
    assert.equal(await page.textContent('#detailsResult'),
      JSON.stringify({ GetCurrentPlaylistResult: [{ a: '<b>x</b>' }] }, null, 2));
    assert.equal(await page.locator('#detailsResult b').count(), 0);
    await context.close();
  });

  test('the control tab reports success and failure of a call', async () => {
    const { context, page } = await servicePage(process.env.OV_CODE_TODAY);
    const calls = [];
    await page.route(base + '/REST/PlayerControl/**', (route) => {
      calls.push(route.request().url());
      if (route.request().url().includes('PlayEnd'))
        route.fulfill({ status: 503, body: '' });
      else
        route.fulfill({ status: 200, contentType: 'application/json', body: '{}' });
    });
    await visibleTabs(page);
    await page.click('#tabNav a[data-tab="control"]');
    await page.click('button[data-function="PlayBegin"]');
    await page.waitForFunction(() => document.querySelector('#controlResult').textContent !== '');
    assert.equal(await page.textContent('#controlResult'), '(OK) {}');
    await page.click('button[data-function="PlayEnd"]');
    await page.waitForFunction(() => document.querySelector('#controlResult').textContent.startsWith('(Error)'));
    assert.equal(await page.textContent('#controlResult'), '(Error) Service Unavailable');
    assert.deepEqual(calls, [base + '/REST/PlayerControl/PlayBegin?screenNr=1',
      base + '/REST/PlayerControl/PlayEnd?screenNr=1']);
    await context.close();
  });

  test('a call that reaches no player or no web service says so in words', async () => {
    const { context, page } = await servicePage(process.env.OV_CODE_TODAY);
    await visibleTabs(page);
    // The real server: no player process runs for the second screen.
    await page.click('#tabNav a[data-tab="details"]');
    await page.fill('#detailsScreenNr', '2');
    await page.click('#detailsCall');
    await page.waitForFunction(() => document.querySelector('#detailsResult').textContent !== '');
    // The server's message after its reason: the bus's own words.
    assert.match(await page.textContent('#detailsResult'),
      /^Error: No player is running on screen 2: org\.freedesktop\.DBus\.Error\.\w+: ./);
    // A web service root where nothing answers.
    await page.route('http://127.0.0.1:9/REST/**', (route) => route.abort('connectionrefused'));
    await page.click('#tabNav a[data-tab="control"]');
    await page.fill('#controlRoot', 'http://127.0.0.1:9');
    await page.click('button[data-function="PlayBegin"]');
    await page.waitForFunction(() => document.querySelector('#controlResult').textContent !== '');
    assert.equal(await page.textContent('#controlResult'), '(Error) No answer from the web service at http://127.0.0.1:9/');
    await context.close();
  });

  test('the tabs reach the real player handlers through webserviceRoot', async () => {
    const { context, page } = await servicePage(process.env.OV_CODE_TODAY);
    await page.goto(base + '/webinterface/?webserviceRoot=' + encodeURIComponent(base));
    await visibleTabs(page);
    await page.click('#tabNav a[data-tab="control"]');
    await page.click('button[data-function="PlayBegin"]');
    await page.waitForFunction(() => document.querySelector('#controlResult').textContent !== '');
    assert.equal(await page.textContent('#controlUrl'), base + '/REST/PlayerControl/PlayBegin?screenNr=1');
    assert.equal(await page.textContent('#controlResult'), '(OK) ');
    await page.click('#tabNav a[data-tab="details"]');
    await page.click('#detailsCall');
    await page.waitForFunction(() => document.querySelector('#detailsResult').textContent !== '');
    assert.equal(await page.textContent('#detailsResult'),
      JSON.stringify({ GetCurrentPlaylistResult: JSON.parse(process.env.OV_PLAYLIST) }, null, 2));
    await context.close();
  });

  test('a webserviceRoot that is no web address is not used', async () => {
    const { context, page } = await servicePage(process.env.OV_CODE_TODAY);
    await page.goto(base + '/webinterface/?webserviceRoot=javascript:alert(1)');
    await visibleTabs(page);
    assert.equal(await page.inputValue('#detailsRoot'), base + '/');
    await page.goto(base + '/webinterface/?webserviceRoot=http://10.1.2.3:8080');
    await visibleTabs(page);
    assert.equal(await page.inputValue('#detailsRoot'), 'http://10.1.2.3:8080/');
    await context.close();
  });
});

// The button pairing dialog as the hub-devices tab's wizard button opens
// it: its fragment from the server, its script talking to the button
// client library's objects (stood in for by the page, as no daemon runs).
describe('button pairing dialog', { skip: box !== 'initialised' }, () => {
  async function openDialog(page) {
    await visibleTabs(page);
    await page.evaluate(() => new Promise((resolve) => {
      $('<div></div>').appendTo('body').load('dialogs/flicbuttons.html', () => { ovFlicButtons.open(); resolve(); });
    }));
    await page.waitForSelector('#flicButtonsDialog', { state: 'visible' });
  }

  test('without the button library it lists nothing and offers no discovery', async () => {
    const { context, page } = await servicePage(process.env.OV_CODE_TODAY);
    await openDialog(page);
    assert.equal(await page.textContent('#flicButtonsTitle'), 'Button configuration wizard');
    assert.equal(await page.locator('#flicButtons tbody tr').count(), 0);
    assert.equal(await page.textContent('#flicScan'), 'Start button discovery');
    assert.equal(await page.isDisabled('#flicScan'), true);
    assert.equal(await page.textContent('#flicStatus'), 'The button library is not available.');
    await context.close();
  });

  test('lists the verified buttons and runs the discovery wizard', async () => {
    const { context, page } = await servicePage(process.env.OV_CODE_TODAY);
    await page.addInitScript(() => {
      const handlers = (target) => {
        target.events = {};
        target.on = target.once = (name, fn) => { target.events[name] = fn; };
        target.emit = (name, ...args) => target.events[name] && target.events[name](...args);
      };
      window.flicStub = { channels: {}, wizards: [] };
      window.FlicClient = function (url) {
        handlers(this);
        window.flicStub.url = url;
        window.flicStub.client = this;
        this.getInfo = (done) => done({ bdAddrOfVerifiedButtons: window.flicStub.verified });
        this.addConnectionChannel = (channel) => { window.flicStub.channels[channel.address] = channel; };
        this.addScanWizard = (wizard) => window.flicStub.wizards.push(wizard);
        this.cancelScanWizard = (wizard) => { window.flicStub.cancelled = wizard; };
        this.close = () => {};
        setTimeout(() => this.emit('ready'), 0);
      };
      window.FlicConnectionChannel = function (address, listeners) {
        this.address = address;
        this.listeners = listeners;
      };
      window.FlicScanWizard = function () { handlers(this); };
    });
    await page.reload();
    await page.evaluate(() => { window.flicStub.verified = ['80:e4:da:70:00:01', '<b>x</b>']; });
    await openDialog(page);
    await page.waitForFunction(() => !document.querySelector('#flicScan').disabled);
    assert.equal(await page.evaluate(() => window.flicStub.url), 'ws://127.0.0.1:5553');
    assert.deepEqual(await page.locator('#flicButtons tbody td:first-child').allTextContents(),
      ['80:e4:da:70:00:01', '<b>x</b>']);
    assert.equal(await page.locator('#flicButtons tbody b').count(), 0);

    await page.evaluate(() => {
      const listeners = window.flicStub.channels['80:e4:da:70:00:01'].listeners;
      listeners.connectionStatusChanged('Ready');
      listeners.buttonUpOrDown('ButtonDown');
    });
    assert.deepEqual(await page.locator('#flicButtons tbody tr:first-child td').allTextContents(),
      ['80:e4:da:70:00:01', 'Ready', 'pressed']);

    await page.click('#flicScan');
    assert.equal(await page.textContent('#flicScan'), 'Stop button discovery');
    await page.evaluate(() => window.flicStub.wizards[0].emit('foundPublicButton', '80:e4:da:70:00:02', 'F023'));
    assert.match(await page.textContent('#flicProgress'), /80:e4:da:70:00:02/);
    await page.evaluate(() => window.flicStub.wizards[0].emit('completed', 'WizardSuccess', '80:e4:da:70:00:02'));
    assert.equal(await page.textContent('#flicScan'), 'Start button discovery');
    assert.equal(await page.locator('#flicButtons tbody tr').count(), 3);

    // A discovery stopped by the user is cancelled at the daemon.
    await page.click('#flicScan');
    await page.click('#flicScan');
    assert.equal(await page.evaluate(() => window.flicStub.cancelled === window.flicStub.wizards[1]), true);
    assert.equal(await page.textContent('#flicScan'), 'Start button discovery');
    await context.close();
  });
});

describe('uninitialised box', { skip: box !== 'uninitialised' }, () => {
  async function initPage() {
    const context = await browser.newContext();
    const page = await context.newPage();
    const response = await page.goto(base + '/webinterface/');
    assert.equal(response.status(), 200);
    assert.equal(page.url(), base + '/webinterface/init.html');
    return { context, page };
  }

  test('the set-up page starts at the initialisation and posts an empty user password', async () => {
    const { context, page } = await initPage();
    assert.equal(await page.title(), 'Orvanta Ardel Player InitBox');
    assert.equal(await page.isVisible('#passwordPage'), false);
    assert.equal(await page.isVisible('#initPage'), true);
    let posted = null;
    await page.route('**/init', (route) => {
      posted = { method: route.request().method(), body: JSON.parse(route.request().postData()) };
      route.fulfill({ status: 200, body: '' });
    });
    await page.fill('#server', 'server.example.org');
    await page.fill('#boxId', 'BOX-1');
    await page.check('#useHttps');
    await page.click('#initSubmit');
    await page.waitForSelector('#successPage', { state: 'visible' });
    assert.deepEqual(posted, {
      method: 'POST',
      body: { userPass: '', server: 'server.example.org', boxId: 'BOX-1', useHttps: true, proxy: '', proxyUser: '', proxyPass: '' },
    });
    assert.equal(await page.isVisible('#loader'), false);
    await context.close();
  });

  test('a refusal shows its reason', async () => {
    const { context, page } = await initPage();
    await page.route('**/init', (route) => route.fulfill({ status: 400, body: '' }));
    await page.click('#initSubmit');
    await page.waitForFunction(() => document.querySelector('#initError').textContent !== '');
    assert.equal(await page.textContent('#initError'), 'Initialization unsuccessful. Reason: Bad Request');
    assert.equal(await page.isVisible('#initPage'), true);
    await context.close();
  });
});

describe('initialisation through the server stand-in', { skip: !box.startsWith('init-') }, () => {
  test('the page posts the ticket and shows the outcome', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(base + '/webinterface/');
    assert.equal(page.url(), base + '/webinterface/init.html');
    await page.fill('#server', process.env.OV_INIT_SERVER);
    await page.fill('#boxId', 'BOX-1');
    await page.uncheck('#useHttps');
    await page.fill('#proxy', 'h:x');
    await page.fill('#proxyUser', 'pu');
    await page.fill('#proxyPass', 'proxy-secret-2');
    await page.click('#initSubmit');
    if (box === 'init-ok') {
      await page.waitForSelector('#successPage', { state: 'visible' });
    } else {
      await page.waitForFunction(() => document.querySelector('#initError').textContent !== '');
      assert.equal(await page.textContent('#initError'),
        'Initialization unsuccessful. Reason: Box ID already in use');
      assert.equal(await page.isVisible('#initPage'), true);
    }
    await context.close();
  });
});
