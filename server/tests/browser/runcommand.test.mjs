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
