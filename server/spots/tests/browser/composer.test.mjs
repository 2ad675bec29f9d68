// A composer page whose parameters carry markup, in a real browser (Debian's
// chromium driven by playwright-core). Started by tst_composerhandler, which
// sets:
//   OV_COMPOSER_URL   the page, its player parameter a script element
//   OV_PLAYER         that parameter as sent
//   OV_NODE_MODULES   where playwright-core is installed
//   OV_CHROMIUM       the browser binary
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(process.env.OV_NODE_MODULES + '/');
const { chromium } = require('playwright-core');

let browser;

before(async () => {
  browser = await chromium.launch({ executablePath: process.env.OV_CHROMIUM });
});

after(async () => {
  await browser?.close();
});

test('the parameters stay data: no script of theirs runs', async () => {
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  const response = await page.goto(process.env.OV_COMPOSER_URL);
  assert.equal(response.status(), 200);
  await page.waitForLoadState('load');
  assert.deepEqual(dialogs, []);
  // Only the page's own script element; the parameter is part of the URL.
  assert.equal(await page.locator('script').count(), 1);
  const data = await page.locator('#flash').getAttribute('data');
  assert.ok(data.includes('/' + process.env.OV_PLAYER + '?sourcefile=none&usePreload=false&siID=0'), data);
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, 'rgb(0, 0, 0)');
  await page.close();
});
