<?php
// Brisklane HTTP tunnel: carries the desktop program's MySQL session to the store's database
// when the MySQL port cannot be reached from outside but this web server runs PHP.
// Runs on PHP 5.6 to 8.x with sockets from the stream functions only (no extension needed).
//
// It only ever connects to the database host and port of the store it serves, read from
// Magento's app/etc/local.xml beside this file (or from the four values below when they are
// filled in), and every request must carry hash = md5(user name . password) of that database
// account; a request with any other hash is refused before anything is opened.
//
// How a session runs (docs/http-tunnel.md of the program describes it in full):
//   POST ?a=open   holds the MySQL connection for the whole session and streams the
//                  server's bytes back in frames; it also listens on a loopback port of
//                  this web server for the client's bytes
//   POST ?a=send   hands the client's bytes to the session through that port
//   POST ?a=close  ends the session
//   POST ?a=check  tells whether hash, host and port would be accepted
// The body of each request begins with one line of URL-encoded fields; send carries the raw
// client bytes after that line.

// Written by the program's connection wizard at upload when local.xml is not to be used;
// keep each on one line. Empty values mean: read app/etc/local.xml.
$tunnel_db_host = '';
$tunnel_db_port = 0;
$tunnel_db_user = '';
$tunnel_db_password = '';
// Where Magento keeps its database access, relative to this file.
$magento_config = 'app/etc/local.xml';

define('BL_TUNNEL_VERSION', '1');
define('BL_TUNNEL_MAGIC', "BLT1");
define('BL_TUNNEL_MAX_SEND', 16777216);

@ini_set('display_errors', '0');
@set_time_limit(0);
// the session notices a vanished client itself (failed writes) and cleans up
@ignore_user_abort(true);

function blt_fail($status, $text)
{
    if (!headers_sent()) {
        if (function_exists('http_response_code'))
            http_response_code($status);
        else
            header('HTTP/1.1 ' . $status . ' Error', true, $status);
        header('Content-Type: text/plain; charset=utf-8');
        header('Cache-Control: no-store');
    }
    echo 'ERR ' . str_replace(array("\r", "\n"), ' ', $text);
    exit;
}

function blt_ok($text)
{
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    echo 'OK' . ($text === '' ? '' : ' ' . $text);
    exit;
}

function blt_same_text($a, $b)
{
    if (function_exists('hash_equals'))
        return hash_equals($a, $b);
    if (strlen($a) != strlen($b))
        return false;
    $r = 0;
    for ($i = 0; $i < strlen($a); $i++)
        $r |= ord($a[$i]) ^ ord($b[$i]);
    return $r == 0;
}

function blt_random_hex($bytes)
{
    if (function_exists('random_bytes')) {
        try {
            return bin2hex(random_bytes($bytes));
        } catch (Exception $e) {
        }
    }
    if (function_exists('openssl_random_pseudo_bytes')) {
        $strong = false;
        $s = openssl_random_pseudo_bytes($bytes, $strong);
        if ($s !== false && $strong)
            return bin2hex($s);
    }
    $s = '';
    while (strlen($s) < $bytes * 2)
        $s .= md5(uniqid(mt_rand(), true) . microtime() . getmypid());
    return substr($s, 0, $bytes * 2);
}

// the value of one element of Magento's local.xml (plain or in CDATA)
function blt_xml_value($xml, $path)
{
    $pattern = '';
    foreach ($path as $tag)
        $pattern .= '<' . $tag . '>.*?';
    $last = $path[count($path) - 1];
    $pattern = '#' . substr($pattern, 0, -3) . '\s*(?:<!\[CDATA\[(.*?)\]\]>|([^<]*))\s*</' . $last . '>#s';
    if (!preg_match($pattern, $xml, $m))
        return '';
    return isset($m[1]) && $m[1] !== '' ? $m[1] : (isset($m[2]) ? html_entity_decode(trim($m[2]), ENT_QUOTES, 'UTF-8') : '');
}

// The store's database account: host, port, socket (or ''), user name, password.
function blt_store_database()
{
    global $tunnel_db_host, $tunnel_db_port, $tunnel_db_user, $tunnel_db_password, $magento_config;
    if ($tunnel_db_host !== '') {
        $host = $tunnel_db_host;
        $user = $tunnel_db_user;
        $pass = $tunnel_db_password;
        if ($tunnel_db_port > 0)
            $host .= ':' . (int)$tunnel_db_port;
    } else {
        $xml = @file_get_contents(dirname(__FILE__) . '/' . $magento_config);
        if ($xml === false)
            blt_fail(500, 'Cannot read the store configuration ' . $magento_config);
        $xml = preg_replace('#<!--.*?-->#s', '', $xml);
        $host = blt_xml_value($xml, array('default_setup', 'connection', 'host'));
        $user = blt_xml_value($xml, array('default_setup', 'connection', 'username'));
        $pass = blt_xml_value($xml, array('default_setup', 'connection', 'password'));
    }
    $port = 3306;
    $socket = '';
    if ($host !== '' && $host[0] == '/') {
        $socket = $host;
        $host = 'localhost';
    } elseif (preg_match('#^(.*):(\d+)$#', $host, $m)) {
        $host = $m[1];
        $port = (int)$m[2];
    } elseif (preg_match('#^(.*):(/.+)$#', $host, $m)) {
        $host = $m[1];
        $socket = $m[2];
    }
    if ($host === '')
        $host = 'localhost';
    return array('host' => $host, 'port' => $port, 'socket' => $socket, 'user' => $user, 'password' => $pass);
}

// The request: its fields (the first line of the body) and the bytes after that line.
function blt_read_request()
{
    $body = file_get_contents('php://input');
    if ($body === false)
        $body = '';
    $eol = strpos($body, "\n");
    $line = $eol === false ? $body : substr($body, 0, $eol);
    $data = $eol === false ? '' : substr($body, $eol + 1);
    $fields = array();
    parse_str(rtrim($line, "\r"), $fields);
    return array($fields, $data);
}

function blt_field($fields, $name)
{
    return isset($fields[$name]) && is_string($fields[$name]) ? $fields[$name] : '';
}

// Refuses the request unless its hash matches the store's account and the host and port it
// names (when it names them) are the store's own. Nothing is opened before this passed.
function blt_authenticate($fields, $db)
{
    $expected = md5($db['user'] . $db['password']);
    $hash = strtolower(blt_field($fields, 'hash'));
    if ($db['user'] === '' || !blt_same_text($expected, $hash))
        blt_fail(403, 'Access denied: wrong hash');
    $host = trim(blt_field($fields, 'host'));
    if ($host !== '' && strcasecmp($host, $db['host']) != 0)
        blt_fail(403, 'Access denied: the tunnel serves only the store database host');
    $port = trim(blt_field($fields, 'port'));
    if ($port !== '' && $port !== '0' && (string)(int)$port !== $port)
        blt_fail(400, 'Bad port');
    if ($port !== '' && $port !== '0' && (int)$port != $db['port'])
        blt_fail(403, 'Access denied: the tunnel serves only the store database port');
}

// The folder of the session files (the same for every request of this server).
function blt_session_dir()
{
    $candidates = array();
    if (function_exists('sys_get_temp_dir'))
        $candidates[] = rtrim(sys_get_temp_dir(), '/');
    $candidates[] = dirname(__FILE__) . '/tmp';
    foreach ($candidates as $dir) {
        if ($dir !== '' && @is_dir($dir) && @is_writable($dir))
            return $dir;
    }
    blt_fail(500, 'No writable temporary folder');
}

function blt_session_file($dir, $sid)
{
    return $dir . '/bl_tunnel_' . $sid . '.php';
}

function blt_write_all($stream, $data)
{
    $len = strlen($data);
    $done = 0;
    while ($done < $len) {
        $n = @fwrite($stream, $done == 0 ? $data : substr($data, $done));
        if ($n === false || $n === 0) {
            $meta = @stream_get_meta_data($stream);
            if ($n === 0 && !($meta && $meta['timed_out']) && !feof($stream)) {
                usleep(1000);
                continue;
            }
            return false;
        }
        $done += $n;
    }
    return true;
}

function blt_read_exact($stream, $len)
{
    $data = '';
    while (strlen($data) < $len) {
        $part = @fread($stream, min(1048576, $len - strlen($data)));
        if ($part === false || $part === '') {
            $meta = @stream_get_meta_data($stream);
            if (feof($stream) || ($meta && $meta['timed_out']))
                return false;
            continue;
        }
        $data .= $part;
    }
    return $data;
}

function blt_frame($type, $payload)
{
    echo $type . pack('N', strlen($payload)) . $payload;
    @flush();
    return !connection_aborted();
}

function blt_connect_database($db)
{
    $errno = 0;
    $errstr = '';
    $s = false;
    if ($db['socket'] === '')
        $s = @stream_socket_client('tcp://' . $db['host'] . ':' . $db['port'], $errno, $errstr, 15);
    if (!$s && ($db['socket'] !== '' || strcasecmp($db['host'], 'localhost') == 0)) {
        // Magento reaches "localhost" through the server's socket
        $socket = $db['socket'];
        if ($socket === '')
            $socket = ini_get('pdo_mysql.default_socket');
        if ($socket === '' || $socket === false)
            $socket = ini_get('mysqli.default_socket');
        if ($socket !== '' && $socket !== false)
            $s = @stream_socket_client('unix://' . $socket, $errno, $errstr, 15);
    }
    if (!$s)
        blt_fail(502, 'Cannot connect to the store database: ' . $errstr);
    return $s;
}

// old session files of sessions that ended without cleaning up
function blt_clean_sessions($dir)
{
    $now = time();
    foreach ((array)glob($dir . '/bl_tunnel_*.php') as $f)
        if (is_file($f) && $now - filemtime($f) > 2 * 86400)
            @unlink($f);
}

function blt_open($fields, $db)
{
    $ka = (int)blt_field($fields, 'ka');
    if ($ka < 1 || $ka > 300)
        $ka = 20;
    $dir = blt_session_dir();
    blt_clean_sessions($dir);
    $mysql = blt_connect_database($db);
    if (function_exists('stream_set_read_buffer'))
        @stream_set_read_buffer($mysql, 0);
    if (function_exists('stream_set_chunk_size'))
        @stream_set_chunk_size($mysql, 262144);
    stream_set_blocking($mysql, true);
    stream_set_timeout($mysql, 60);

    $errno = 0;
    $errstr = '';
    $listen = @stream_socket_server('tcp://127.0.0.1:0', $errno, $errstr);
    if (!$listen) {
        fclose($mysql);
        blt_fail(500, 'Cannot open the session port: ' . $errstr);
    }
    $name = stream_socket_get_name($listen, false);
    $port = (int)substr($name, strrpos($name, ':') + 1);
    $sid = blt_random_hex(16);
    $secret = blt_random_hex(16);
    $file = blt_session_file($dir, $sid);
    $old = umask(077);
    $written = @file_put_contents($file, '<?php exit; ?>' . $port . ' ' . $secret);
    umask($old);
    if ($written === false) {
        fclose($listen);
        fclose($mysql);
        blt_fail(500, 'Cannot write the session file');
    }

    // the reply streams: nothing may hold it back
    while (ob_get_level() > 0)
        @ob_end_clean();
    @ini_set('zlib.output_compression', '0');
    @ini_set('output_buffering', '0');
    @ini_set('implicit_flush', '1');
    if (function_exists('apache_setenv'))
        @apache_setenv('no-gzip', '1');
    header('Content-Type: application/octet-stream');
    header('Cache-Control: no-store, no-transform');
    header('X-Accel-Buffering: no');
    header('X-Tunnel-Version: ' . BL_TUNNEL_VERSION);

    echo BL_TUNNEL_MAGIC;
    $alive = blt_frame('S', $sid);
    $reason = '';
    $last = microtime(true);
    while ($alive) {
        $read = array($mysql, $listen);
        $write = null;
        $except = null;
        $wait = $ka - (microtime(true) - $last);
        if ($wait < 0)
            $wait = 0;
        $n = @stream_select($read, $write, $except, (int)$wait, (int)(($wait - (int)$wait) * 1000000));
        if ($n === false) {
            $reason = 'select failed';
            break;
        }
        foreach ($read as $s) {
            if ($s === $mysql) {
                $data = @fread($mysql, 262144);
                if ($data === false || $data === '') {
                    if (feof($mysql)) {
                        $reason = 'the database server closed the connection';
                        blt_frame('E', $reason);
                        $alive = false;
                        break;
                    }
                    continue;
                }
                $alive = blt_frame('D', $data);
                $last = microtime(true);
                if (!$alive)
                    $reason = 'the client went away';
            } else {
                $c = @stream_socket_accept($listen, 5);
                if (!$c)
                    continue;
                stream_set_timeout($c, 30);
                $head = blt_read_exact($c, 36);
                if ($head === false || !blt_same_text($secret, substr($head, 0, 32))) {
                    fclose($c);
                    continue;
                }
                $u = unpack('Nlen', substr($head, 32, 4));
                $len = $u['len'];
                if ($len == 0) {
                    @fwrite($c, 'K');
                    fclose($c);
                    $reason = 'closed by the client';
                    $alive = false;
                    break;
                }
                $data = $len <= BL_TUNNEL_MAX_SEND ? blt_read_exact($c, $len) : false;
                if ($data === false || !blt_write_all($mysql, $data)) {
                    fclose($c);
                    $reason = 'cannot pass the client bytes on';
                    blt_frame('E', $reason);
                    $alive = false;
                    break;
                }
                @fwrite($c, 'K');
                fclose($c);
            }
        }
        if ($alive && microtime(true) - $last >= $ka) {
            $alive = blt_frame('K', '');
            $last = microtime(true);
            if (!$alive)
                $reason = 'the client went away';
        }
    }
    @fclose($mysql);
    @fclose($listen);
    @unlink($file);
    exit;
}

// Hands bytes (or, with empty data, the end) to the session.
function blt_deliver($fields, $data)
{
    $sid = strtolower(blt_field($fields, 'sid'));
    if (!preg_match('#^[0-9a-f]{32}$#', $sid))
        blt_fail(400, 'Bad session');
    $file = blt_session_file(blt_session_dir(), $sid);
    $text = @file_get_contents($file);
    if ($text === false || !preg_match('#^<\?php exit; \?>(\d+) ([0-9a-f]{32})$#', $text, $m))
        blt_fail(410, 'The session has ended');
    if (strlen($data) > BL_TUNNEL_MAX_SEND)
        blt_fail(413, 'Too many bytes in one request');
    $errno = 0;
    $errstr = '';
    $c = @stream_socket_client('tcp://127.0.0.1:' . (int)$m[1], $errno, $errstr, 10);
    if (!$c)
        blt_fail(410, 'The session has ended');
    stream_set_timeout($c, 60);
    if (!blt_write_all($c, $m[2] . pack('N', strlen($data)) . $data))
        blt_fail(410, 'The session has ended');
    $ack = blt_read_exact($c, 1);
    fclose($c);
    if ($ack !== 'K')
        blt_fail(410, 'The session has ended');
    blt_ok('');
}

if (!isset($_SERVER['REQUEST_METHOD']) || $_SERVER['REQUEST_METHOD'] != 'POST')
    blt_fail(405, 'Brisklane tunnel ' . BL_TUNNEL_VERSION . ': POST requests only');
$action = isset($_GET['a']) ? (string)$_GET['a'] : '';
list($fields, $data) = blt_read_request();
$db = blt_store_database();
blt_authenticate($fields, $db);
switch ($action) {
    case 'check':
        blt_ok(BL_TUNNEL_VERSION);
        break;
    case 'open':
        blt_open($fields, $db);
        break;
    case 'send':
        if ($data === '')
            blt_fail(400, 'Nothing to send');
        blt_deliver($fields, $data);
        break;
    case 'close':
        blt_deliver($fields, '');
        break;
    default:
        blt_fail(400, 'Unknown action');
}
