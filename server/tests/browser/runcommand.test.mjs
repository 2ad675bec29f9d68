// The web interface of a box started by the README's run command, in a real
// browser (Debian's chromium driven by playwright-core). Started by
// tst_runcommandweb, which sets:
//   OV_BASE_URL       the run command's public listener, "http://127.0.0.1:<port>"
//   OV_CODE_TODAY     the day's code the run command printed
//   OV_PLAYLIST       what the box's REST API answers for the first player's playlist
//   OV_NODE_MODULES   where playwright-core is installed
//   OV_CHROMIUM       the browser binary
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(process.env.OV_NODE_MODULES + '/');
const { chromium } = require('playwright-core');

const base = process.env.OV_BASE_URL;
let browser;

before(async () => {
  browser = await chromium.launch({ executablePath: process.env.OV_CHROMIUM });
});

after(async () => {
  await browser?.close();
});

test('with the day\'s code the details tab shows the running player\'s playlist', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'anyone', password: process.env.OV_CODE_TODAY } });
  const page = await context.newPage();
  const response = await page.goto(base + '/webinterface/?webserviceRoot=' + encodeURIComponent(base));
  assert.equal(response.status(), 200);
  await page.waitForFunction(() => $.active === 0);
  await page.click('#tabNav a[data-tab="details"]');
  await page.click('#detailsCall');
  await page.waitForFunction(() => document.querySelector('#detailsResult').textContent !== '');
  assert.equal(await page.textContent('#detailsUrl'),
    base + '/REST/PlayerDetails/GetCurrentPlaylist?screenNr=1&splitNr=0&spotList=true');
  const shown = JSON.parse(await page.textContent('#detailsResult'));
  assert.deepEqual(shown, JSON.parse(process.env.OV_PLAYLIST));
  await context.close();
});

// Every example of the control tab that needs no input of its own, as the
// tab fills it in, is carried out by the running player on the box's
// default playlist; a call the server refuses shows why.
test('the control tab\'s examples are answered by the running player', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'anyone', password: process.env.OV_CODE_TODAY } });
  const page = await context.newPage();
  await page.goto(base + '/webinterface/?webserviceRoot=' + encodeURIComponent(base));
  await page.waitForFunction(() => $.active === 0);
  await page.click('#tabNav a[data-tab="control"]');
  const answers = [];
  page.on('response', (response) => {
    if (response.url().includes('/REST/PlayerControl/'))
      answers.push(response.request().method() + ' ' + response.url().replace(base, '') + ' ' + response.status());
  });
  const shown = async (click) => {
    await page.evaluate(() => { document.querySelector('#controlResult').textContent = ''; });
    await page.click(click);
    await page.waitForFunction(() => document.querySelector('#controlResult').textContent !== '');
    return page.textContent('#controlResult');
  };
  const examples = ['button[data-function="PlayBegin"]', 'button[data-function="PlayEnd"]',
    'button[data-function="PlayForward"]', 'button[data-function="PlayRewind"]',
    'button[data-function="PlayPrevSpot"]', 'button[data-function="PlayNextSpot"]', '#liveTagsCall',
    'button[data-fixed="action:Activate"]', 'button[data-fixed="action:Deactivate"]',
    'button[data-fixed="action:ResetIdleTimer"]'];
  for (const example of examples)
    assert.equal(await shown(example), '(OK) ', example + ': ' + answers.join(', '));
  assert.deepEqual(answers.filter((answer) => !answer.endsWith(' 200')), []);
  assert.ok(answers.includes('GET /REST/PlayerControl/PlayNextSpot?screenNr=1&splitNr=0 200'), answers.join(', '));
  assert.ok(answers.includes('POST /REST/PlayerControl/SetLiveTags 200'), answers.join(', '));
  await page.selectOption('#eventSubType', 'StopAllEventPlaylists');
  assert.equal(await shown('#eventCall'), '(OK) ');

  // The example's tag is the player's now.
  await page.click('#tabNav a[data-tab="details"]');
  await page.selectOption('#detailsFunction', 'GetLiveTags');
  await page.click('#detailsCall');
  await page.waitForFunction(() => document.querySelector('#detailsResult').textContent !== '');
  assert.deepEqual(JSON.parse(await page.textContent('#detailsResult')),
    [{ Name: 'tag1', Values: [{ Value: 'value1' }] }]);

  // Refused: the reason and the server's words for what it refused.
  await page.click('#tabNav a[data-tab="control"]');
  await page.fill('#liveTagsBody', '[{"Name":"tag1","Value":"value1"}]');
  assert.equal(await shown('#liveTagsCall'), '(Error) Bad request: Livetag name or values have unexpected format');
  await page.selectOption('#eventSubType', 'Start');
  assert.equal(await shown('#eventCall'), '(Error) Bad request: Missing eventcode for triggering event');
  await context.close();
});
